locals {
  a = "abc
  b = <<EOT
no end