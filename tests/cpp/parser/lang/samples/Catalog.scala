package com.acme.catalog

import scala.collection.mutable
import scala.io.Source

case class Product(sku: String, price: BigDecimal)

trait Catalog {
  def find(sku: String): Option[Product]
  def all: Seq[Product]
}

class InMemoryCatalog(initial: Seq[Product]) extends Catalog with Serializable {
  private val bySku = mutable.Map.from(initial.map(p => p.sku -> p))

  def find(sku: String): Option[Product] = bySku.get(sku)

  def all: Seq[Product] = bySku.values.toSeq.sortBy(_.sku)

  def add(product: Product): Unit = {
    bySku.update(product.sku, product)
  }
}

object CatalogLoader {
  def load(path: String): Catalog = {
    val lines = scala.io.Source.fromFile("catalog.csv").getLines().toList
    new InMemoryCatalog(lines.flatMap(parse))
  }

  private def parse(line: String): Option[Product] =
    line.split(",") match {
      case Array(sku, price) => Some(Product(sku.trim, BigDecimal(price.trim)))
      case _ => None
    }
}
