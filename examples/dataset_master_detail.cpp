// Datasets: customers as the master, each customer's orders as the detail that follows it,
// and an edit posted through the detail.
//
//   example_dataset_master_detail DATABASE [USER [PASSWORD]]
#include <cstdlib>
#include <iostream>
#include <string>

#include "asa/QorAsa.h"
#include "asa/QorAsaDS.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: example_dataset_master_detail DATABASE [USER [PASSWORD]]\n";
    return 2;
  }
  try {
    qor::TAsaSession session;
    session.SetLoginDatabase(argv[1]);
    session.SetLoginUser(argc > 2 ? argv[2] : "dba");
    session.SetLoginPassword(argc > 3 ? argv[3] : "sql");
    session.SetServerType(qor::stWorkgroup);
    session.SetWantExceptions(true);
    session.Open();

    qor::TAsaSQL sql;
    sql.SetSession(&session);
    sql.SetWantExceptions(true);
    sql.ExecuteImmediate("create table customer (cust_id int primary key, name varchar(30))");
    sql.ExecuteImmediate("create table orders (order_id int primary key, cust_id int, item varchar(30), qty int)");
    sql.ExecuteImmediate("insert into customer values (1, 'Ada'), (2, 'Grace')");
    sql.ExecuteImmediate("insert into orders values (10, 1, 'lamp', 1), (11, 1, 'desk', 2), (20, 2, 'chair', 4)");
    session.Commit();

    // The master: a read-only query. The data source links the detail to it.
    qor::TAsaDataset customers;
    customers.SetSession(&session);
    customers.GetSQL()->SetText("select cust_id, name from customer order by cust_id");
    host::TDataSource customerSource(nullptr);
    customerSource.SetDataSet(&customers);

    // The detail: :cust_id takes the master's field of that name whenever the master moves.
    // Not read-only, so its rows can be edited and posted back.
    qor::TAsaDataset orders;
    orders.SetSession(&session);
    orders.SetReadOnly(false);
    orders.GetSQL()->SetText("select order_id, item, qty from orders where cust_id = :cust_id order by order_id");
    orders.SetDataSource(&customerSource);

    customers.Open();
    orders.Open();
    for (customers.First(); !customers.GetEof(); customers.Next()) {
      std::cout << customers.FieldByName("name")->GetAsString() << ":\n";
      for (orders.First(); !orders.GetEof(); orders.Next())
        std::cout << "  " << orders.FieldByName("order_id")->GetAsInteger() << " "
                  << orders.FieldByName("item")->GetAsString() << " x" << orders.FieldByName("qty")->GetAsInteger()
                  << "\n";
    }

    // Edit: Ada's desk order goes from 2 to 3. Post writes the row back through the cursor.
    customers.First();
    if (!orders.Locate("item", host::Variant("desk"), {})) throw std::runtime_error("no desk order");
    orders.Edit();
    orders.FieldByName("qty")->SetAsInteger(3);
    orders.Post();
    session.Commit();
    orders.Close();
    customers.Close();

    sql.OpenRead("select qty from orders where order_id = 11", {});
    const int qty = host::VarToInt(sql.GetFieldValue(host::Variant(0)));
    sql.Close();
    std::cout << "desk quantity now " << qty << "\n";
    session.Close();
    return qty == 3 ? EXIT_SUCCESS : EXIT_FAILURE;
  } catch (const std::exception& e) {
    std::cerr << "example_dataset_master_detail: " << e.what() << "\n";
    return EXIT_FAILURE;
  }
}
