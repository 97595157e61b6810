# frozen_string_literal: true

require 'json'
require_relative 'support/money'

module Billing
  class Error < StandardError; end

  class Invoice
    attr_reader :lines, :customer

    def initialize(customer)
      @customer = customer
      @lines = []
    end

    def add(description, amount)
      lines << { description: description, amount: amount }
      self
    end

    def total
      lines.sum { |line| line[:amount] }
    end

    def self.from_file(path)
      data = JSON.parse(File.read(path))
      invoice = new(data['customer'])
      data['lines'].each { |l| invoice.add(l['description'], l['amount']) }
      invoice
    end
  end

  class Printer
    def initialize(io = $stdout)
      @io = io
    end

    def print(invoice)
      @io.puts(format_header(invoice))
      invoice.lines.each { |line| @io.puts(format('%-30s %8.2f', line[:description], line[:amount])) }
      system('lpr', '-P', 'office')
    end

    private

    def format_header(invoice)
      "Invoice for #{invoice.customer}"
    end
  end
end

def main(argv)
  invoice = Billing::Invoice.from_file(argv.first)
  Billing::Printer.new.print(invoice)
end
