package com.acme.billing

import java.io.File
import kotlinx.serialization.Serializable

data class Invoice(val id: String, val total: Long)

interface InvoiceSink {
    fun publish(invoice: Invoice)
}

open class BaseBiller(protected val rate: Double)

class Biller(rate: Double, private val sink: InvoiceSink) : BaseBiller(rate), InvoiceSink by sink {
    fun bill(id: String, hours: Int): Invoice {
        val invoice = Invoice(id, Math.round(hours * rate))
        sink.publish(invoice)
        archive(invoice)
        return invoice
    }

    private fun archive(invoice: Invoice) {
        File("archive/${invoice.id}.txt").writeText(invoice.toString())
    }

    companion object {
        fun fromConfig(path: String): Biller {
            val text = File(path).readText()
            return Biller(text.trim().toDouble(), ConsoleSink())
        }
    }
}

class ConsoleSink : InvoiceSink {
    override fun publish(invoice: Invoice) {
        println(invoice)
    }
}

fun main() {
    val biller = Biller.fromConfig("rate.txt")
    biller.bill("A-1", 3)
}
