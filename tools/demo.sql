-- The demo database: a small sales schema. Statements are separated by
-- lines holding only "go", as interactive SQL tools of this dialect expect.
CREATE TABLE customer (
  id INTEGER NOT NULL PRIMARY KEY,
  name VARCHAR(40) NOT NULL,
  city VARCHAR(30),
  credit NUMERIC(12,4),
  since DATE
)
go
CREATE TABLE product (
  id INTEGER NOT NULL PRIMARY KEY,
  name VARCHAR(40) NOT NULL,
  price DOUBLE NOT NULL,
  picture LONG BINARY
)
go
CREATE TABLE sales_order (
  id INTEGER NOT NULL PRIMARY KEY,
  customer_id INTEGER NOT NULL REFERENCES customer(id),
  product_id INTEGER NOT NULL REFERENCES product(id),
  quantity INTEGER NOT NULL,
  ordered TIMESTAMP NOT NULL,
  note LONG VARCHAR
)
go
INSERT INTO customer VALUES (1, 'Ada Lovelace', 'London', 1250.5, '2024-03-01')
go
INSERT INTO customer VALUES (2, 'Grace Hopper', 'Arlington', 980.25, '2024-05-17')
go
INSERT INTO customer VALUES (3, 'Edsger Dijkstra', 'Eindhoven', NULL, '2025-01-09')
go
INSERT INTO customer VALUES (4, 'Barbara Liskov', 'Boston', 4100, '2025-11-23')
go
INSERT INTO product VALUES (1, 'Keyboard', 49.9, NULL)
go
INSERT INTO product VALUES (2, 'Monitor', 219.0, NULL)
go
INSERT INTO product VALUES (3, 'Desk lamp', 32.5, NULL)
go
INSERT INTO sales_order VALUES (1, 1, 2, 2, '2026-01-12 09:30:00', 'Deliver before noon')
go
INSERT INTO sales_order VALUES (2, 2, 1, 10, '2026-02-03 14:05:10', NULL)
go
INSERT INTO sales_order VALUES (3, 1, 3, 1, '2026-03-22 17:45:00', 'Gift wrap')
go
INSERT INTO sales_order VALUES (4, 4, 2, 3, '2026-06-30 08:00:00', NULL)
go
CREATE PROCEDURE customer_orders(IN customer INTEGER, OUT orders INTEGER, OUT amount DOUBLE)
BEGIN
  SELECT count(*), coalesce(sum(p.price * o.quantity), 0) INTO orders, amount
    FROM sales_order o JOIN product p ON p.id = o.product_id
   WHERE o.customer_id = customer;
  SELECT o.id AS order_id, p.name AS product, o.quantity, p.price * o.quantity AS amount
    FROM sales_order o JOIN product p ON p.id = o.product_id
   WHERE o.customer_id = customer ORDER BY o.id;
END
go
