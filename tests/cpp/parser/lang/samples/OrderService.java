package com.acme.orders;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/** Places orders and keeps an audit log on disk. */
public class OrderService implements AutoCloseable {
    private final OrderRepository repository;
    private final Path auditLog;

    public OrderService(OrderRepository repository, Path auditLog) {
        this.repository = repository;
        this.auditLog = auditLog;
    }

    public Order place(Customer customer, List<Line> lines) {
        Order order = new Order(customer, new ArrayList<>(lines));
        validate(order);
        repository.save(order);
        audit("placed " + order.id());
        return order;
    }

    private void validate(Order order) {
        if (order.lines().isEmpty()) {
            throw new IllegalArgumentException("empty order");
        }
    }

    private void audit(String message) {
        try {
            Files.writeString(auditLog, message);
        } catch (java.io.IOException e) {
            throw new RuntimeException(e);
        }
    }

    @Override
    public void close() {
        repository.flush();
    }

    public interface OrderRepository {
        void save(Order order);
        void flush();
    }

    public record Line(String sku, int quantity) {}

    public enum Status { OPEN, SHIPPED, CANCELLED }
}
