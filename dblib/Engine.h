/* Engine.h: the engines and databases running in this process, and the
 * state kept per SQLCA.
 *
 * An engine is a name with the databases it runs; a database is a name for a
 * database file. Connections open their own SQLite handle on the file, so
 * several processes (each with its own engines) share a file through SQLite's
 * locking in WAL mode. Everything here is guarded by one process-wide mutex;
 * requests on a connection run outside it.
 */
#ifndef QOR_DBLIB_ENGINE_H
#define QOR_DBLIB_ENGINE_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dblib/ConnString.h"
#include "dblib/Connection.h"

namespace dblib {

/* The engine's version text (db_connection_info kind 1). */
std::string engineVersion();

class Database {
 public:
  std::string name;
  std::string file;       // canonical path
  std::string engine;     // name of the engine running it
  bool autoStop = false;  // started by a connect: stops with its last connection
  std::vector<std::weak_ptr<Connection>> connections;
};

class Engine {
 public:
  std::string name;
  bool autoStop = false;
  std::map<std::string, std::shared_ptr<Database>, CaseLess> databases;
};

class Registry {
 public:
  static Registry &instance();

  /* State of a SQLCA; created on first use. */
  std::shared_ptr<SqlcaState> state(SQLCA *ca);
  void forget(SQLCA *ca);

  void startEngine(const ConnParams &p);
  void startDatabase(const ConnParams &p);
  void stopEngine(const ConnParams &p);
  void stopDatabase(const ConnParams &p);
  bool findEngine(const std::string &name);
  void ping(const ConnParams &p);
  void connect(SqlcaState &state, const ConnParams &p);
  void disconnect(SqlcaState &state);
  /* Names of the running engines. */
  std::vector<std::string> engines();

 private:
  std::shared_ptr<Engine> findEngineLocked(const std::string &name);
  std::shared_ptr<Engine> defaultEngineLocked(const ConnParams &p);
  std::shared_ptr<Database> startDatabaseLocked(Engine &e, const std::string &file, const std::string &name);
  /* Drops the connections of a database; returns their SQLCA states. */
  std::vector<std::shared_ptr<SqlcaState>> dropLocked(Database &d);
  void notifyDropped(const std::vector<std::shared_ptr<SqlcaState>> &states);

  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Engine>, CaseLess> engines_;
  std::map<const SQLCA *, std::shared_ptr<SqlcaState>> states_;
};

}  // namespace dblib

#endif
