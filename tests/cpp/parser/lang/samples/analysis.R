# Sales analysis helpers.
library(dplyr)
library("ggplot2")
source("R/utils.R")

load_sales <- function(path = "data/sales.csv") {
  raw <- read.csv("data/sales.csv", stringsAsFactors = FALSE)
  clean_sales(raw)
}

clean_sales <- function(df) {
  df %>%
    filter(!is.na(amount)) %>%
    mutate(month = format(as.Date(date), "%Y-%m"))
}

monthly_totals = function(df) {
  df %>% group_by(month) %>% summarise(total = sum(amount))
}

plot_totals <- function(totals) {
  ggplot(totals, aes(month, total)) + geom_col()
}

export_totals <- function(totals, file) {
  write.csv(totals, file, row.names = FALSE)
  system("gzip reports/totals.csv")
}

setClass("Sale", representation(amount = "numeric", date = "Date"))

setGeneric("describe", function(object) standardGeneric("describe"))

Ledger <- setRefClass("Ledger",
  fields = list(entries = "list"),
  methods = list(
    add_entry = function(sale) {
      entries[[length(entries) + 1]] <<- sale
    },
    balance = function() {
      sum(vapply(entries, function(s) s@amount, numeric(1)))
    }
  )
)

test_monthly_totals <- function() {
  df <- data.frame(month = c("a", "a"), amount = c(1, 2))
  stopifnot(monthly_totals(df)$total == 3)
}
