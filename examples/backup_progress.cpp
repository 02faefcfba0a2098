// Back up a running database into a folder, showing progress from the backup's page events.
//
//   example_backup_progress DATABASE FOLDER [USER [PASSWORD]]
//
// The copy (FOLDER/<file name of DATABASE>) is a consistent snapshot and opens as a database.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "asa/QorAsa.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: example_backup_progress DATABASE FOLDER [USER [PASSWORD]]\n";
    return 2;
  }
  try {
    qor::TAsaSession session;
    session.SetLoginDatabase(argv[1]);
    session.SetLoginUser(argc > 3 ? argv[3] : "dba");
    session.SetLoginPassword(argc > 4 ? argv[4] : "sql");
    session.SetServerType(qor::stWorkgroup);
    session.SetWantExceptions(true);
    session.Open();

    int events = 0;
    session.OnBackup = [&](host::TObject*, const std::string& File, int32_t Pages, int32_t Page) {
      ++events;
      const int percent = Pages > 0 ? static_cast<int>(100LL * Page / Pages) : 100;
      std::cout << "\r" << File << ": page " << Page << " of " << Pages << " (" << percent << "%)" << std::flush;
    };
    std::filesystem::create_directories(argv[2]);  // the backup writes into an existing folder
    const bool ok = session.Backup(argv[2], qor::btFull);
    std::cout << "\n";
    session.Close();
    if (!ok) {
      std::cerr << "example_backup_progress: " << session.GetLastError() << "\n";
      return EXIT_FAILURE;
    }
    std::cout << "backup done, " << events << " progress events\n";
    return events > 0 ? EXIT_SUCCESS : EXIT_FAILURE;
  } catch (const std::exception& e) {
    std::cerr << "example_backup_progress: " << e.what() << "\n";
    return EXIT_FAILURE;
  }
}
