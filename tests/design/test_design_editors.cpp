// The driver's design-time registration and the base library's file, folder
// and About editors, driven through the designer host with a scripted person.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "DesignFixture.h"
#include "asa/design/QorAsaEd.h"
#include "design/QorAbout.h"
#include "design/QorDirEd.h"
#include "design/QorProps.h"

namespace qor::testing {
namespace {

using host::TComponent;
using host::TScriptedInteraction;

class DesignEditors : public DesignFixture {};

TEST_F(DesignEditors, TheSessionsFileAndFolderPropertiesGetTheLibrarysEditorsAndNothingElseDoes) {
  TComponent* session = Host->CreateComponent("TAsaSession");
  TComponent* sql = Host->CreateComponent("TAsaSQL");
  TComponent* dataset = Host->CreateComponent("TAsaDataset");
  const std::map<std::string, std::string> special = {{"LibraryFile", "TQuorLibFileProperty"},
                                                      {"LibraryPath", "TQuorPathProperty"},
                                                      {"LoginDatabase", "TQuorDBFileProperty"}};
  int seen = 0;
  for (auto& ed : Host->GetPropertyEditors({session})) {
    auto it = special.find(ed->GetName());
    if (it != special.end()) {
      ++seen;
      EXPECT_EQ(ed->ClassName(), it->second);
      EXPECT_EQ(ed->GetAttributes(), (host::TPropertyAttributes{host::paDialog, host::paRevertable}));
    } else {
      EXPECT_EQ(ed->ClassName().find("TQuor"), std::string::npos) << ed->GetName() << " " << ed->ClassName();
    }
  }
  EXPECT_EQ(seen, 3);
  // The same names on other classes keep their default editors.
  for (TComponent* c : {sql, dataset}) {
    for (auto& ed : Host->GetPropertyEditors({c})) {
      if (ed->GetName() == "Params") continue;
      EXPECT_EQ(ed->ClassName().rfind("TQuor", 0), std::string::npos) << ed->GetName();
    }
  }
  // The dialogs edit one session at a time.
  TComponent* second = Host->CreateComponent("TAsaSession");
  EXPECT_EQ(Host->GetPropertyEditor({session, second}, "LibraryFile"), nullptr);
  EXPECT_NE(Host->GetPropertyEditor({session, second}, "LoginUser"), nullptr);
}

TEST_F(DesignEditors, TheAboutVerbIsOnTheSessionAloneAndShowsTheAboutBox) {
  TComponent* session = Host->CreateComponent("TAsaSession");
  EXPECT_EQ(Host->GetVerbs(session), (std::vector<std::string>{"Abo&ut Quorbase 1.90"}));
  for (const char* cls : {"TAsaSQL", "TAsaDataset"})
    EXPECT_TRUE(Host->GetVerbs(Host->CreateComponent(cls)).empty()) << cls;
  TScriptedInteraction script;
  script.Form("About Quorbase").PressEnter();
  Host->ExecuteVerb(session, 0);
  Host->ExecuteVerb(session, 1);              // no such verb: nothing
  Host->GetComponentEditor(session)->Edit();  // the double-click shows it too
  ASSERT_EQ(script.Forms().size(), 2u) << script.Transcript();
  EXPECT_EQ(script.Forms()[0]->AtShow,
            "form TQuorAboutBox \"About Quorbase\" (dialog border, screen centre)\n"
            "  panel pnlAbout \"\"\n"
            "    image imgLogo (Bitmap 32x32)\n"
            "    label lblProduct \"Quorbase\"\n"
            "    label lblDatabase \"for Sybase SQL Anywhere\"\n"
            "    label lblVersion \"Version 1.90\"\n"
            "> button btnClose \"Close\" (default, cancel, closes with OK)\n");
  EXPECT_EQ(script.Forms()[0]->Result, host::mrOk);
  EXPECT_EQ(script.Forms()[1]->Result, host::mrCancel);  // closed by its close box
  // The box is gone from the screen once shown.
  for (int i = 0; i < host::Screen->GetFormCount(); ++i)
    EXPECT_EQ(dynamic_cast<TQuorAboutBox*>(host::Screen->Forms(i)), nullptr);
  EXPECT_EQ(Host->GetModifiedCount(), 3);  // the three drops; showing the box changes nothing
}

TEST_F(DesignEditors, TheFileEditorsStoreTheFullDatabasePathAndTheBareLibraryName) {
  auto* session = static_cast<TAsaSession*>(Host->CreateComponent("TAsaSession"));
  std::string lib = MakeFile("Lib/dblib7.so");
  std::string db = MakeFile("data/demo.db");
  session->SetLoginDatabase("old.db");
  int modified = Host->GetModifiedCount();
  TScriptedInteraction script;
  script.ChooseFile(lib);
  script.ChooseFile(db);
  script.CancelFile();
  script.ChooseFile((Folder / "data/missing.db").string());  // refused: the file must exist
  script.CancelFile();
  Host->GetPropertyEditor({session}, "LibraryFile")->Edit();
  EXPECT_EQ(session->GetLibraryFile(), "dblib7.so");
  auto dbEditor = Host->GetPropertyEditor({session}, "LoginDatabase");
  dbEditor->Edit();
  EXPECT_EQ(session->GetLoginDatabase(), db);
  dbEditor->Edit();  // cancelled: unchanged
  dbEditor->Edit();  // a missing file is refused, then cancelled
  EXPECT_EQ(session->GetLoginDatabase(), db);
  EXPECT_EQ(Host->GetModifiedCount(), modified + 2);
  EXPECT_EQ(script.Unused(), 0);
  auto shown = script.Shown();
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[0].AtShow,
            "open dialog \"Open\"\n"
            "  file name [libdblib7.so]\n"
            "> filter \"Library Files (*.so)\" *.so\n"
            "  filter \"All Files (*.*)\" *.*\n"
            "  options [ofNoChangeDir, ofPathMustExist, ofFileMustExist]\n");
  EXPECT_EQ(shown[1].AtShow,
            "open dialog \"Open\"\n"
            "  file name [old.db]\n"
            "> filter \"Databases (*.db)\" *.db\n"
            "  filter \"All Files (*.*)\" *.*\n"
            "  options [ofNoChangeDir, ofPathMustExist, ofFileMustExist]\n");
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_NE(script.Messages()[0]->AtShow.find("File not found"), std::string::npos);
  // The editors' dialogs are gone.
  EXPECT_EQ(host::Application->GetComponentCount(), 0);
}

TEST_F(DesignEditors, TheFolderDialogShowsTheFolderAndFallsBackToTheRoot) {
  std::filesystem::create_directories(Folder / "lib" / "sub");
  std::string lib = (Folder / "lib").string();
  auto* session = static_cast<TAsaSession*>(Host->CreateComponent("TAsaSession"));
  auto editor = Host->GetPropertyEditor({session}, "LibraryPath");
  const std::string cwd = host::GetCurrentDir();
  struct Row {
    std::string Value;     // the property when the dialog opens
    std::string Shown;     // the folder list's folder
    std::string PathEdit;  // the path box
  } rows[] = {
      {lib + "/", lib, lib},  // an existing folder
      {"", cwd, ""},          // a blank value changes neither list
      {"   ", cwd, ""},
      {(Folder / "missing").string(), "/", "/"},  // a folder that does not exist: the root
      {"relative/lib", "/", "/"},                 // no drive in front: the root
      {"C:\\Lib\\", "/", "/"},                    // another system's drive: the root
  };
  for (const Row& r : rows) {
    session->SetLibraryPath(r.Value);
    TScriptedInteraction script;
    script.Form("Choose Folder")
        .Do([&](host::TForm& F) {
          auto& d = static_cast<TQuorPathDialog&>(F);
          EXPECT_EQ(d.lbDirectories->GetDirectory(), r.Shown) << r.Value;
          EXPECT_EQ(d.edPath->GetText(), r.PathEdit) << r.Value;
          EXPECT_EQ(d.cbDrives->GetDrive(), '/');
        })
        .Press("OK");
    editor->Edit();
    EXPECT_EQ(session->GetLibraryPath(), r.PathEdit) << r.Value;
  }
  // A person opens a subfolder in the list and confirms; another types a path and cancels.
  session->SetLibraryPath(lib);
  TScriptedInteraction script;
  script.Form().Select("Directories:", "sub").Snapshot().Press("OK");
  script.Form().Type("Path:", "/somewhere/else").Press("Cancel");
  script.Form().Type("Path:", "/typed").PressEnter();
  editor->Edit();
  EXPECT_EQ(session->GetLibraryPath(), lib + "/sub") << script.Transcript();
  editor->Edit();
  EXPECT_EQ(session->GetLibraryPath(), lib + "/sub");
  editor->Edit();
  EXPECT_EQ(session->GetLibraryPath(), "/typed");
  EXPECT_EQ(host::GetCurrentDir(), cwd);
  std::string shown = script.Forms()[0]->AtShow;
  EXPECT_EQ(shown.substr(0, shown.find("  folders")),
            "form TQuorPathDialog \"Choose Folder\" (dialog border, screen centre)\n"
            "  label lblLocation \"Location:\"\n"
            "> edit edPath label \"&Path:\" [" +
                lib + "]\n");
  EXPECT_NE(shown.find("  folders lbDirectories label \"&Directories:\" " + lib + " {/ | "), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("  drives cbDrives label \"Dri&ves:\" [/] of 1 item\n"
                       "  button btnOK \"OK\" (default, closes with OK)\n"
                       "  button btnCancel \"Cancel\" (cancel, closes with Cancel)\n"),
            std::string::npos)
      << shown;
}

}  // namespace
}  // namespace qor::testing
