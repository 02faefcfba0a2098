// The SQL Anywhere editors and the driver's registration units.
#include "asa/design/QorAsaEd.h"

#include <memory>

#include "asa/QorAsa.h"
#include "asa/QorAsaDS.h"
#include "design/QorAbout.h"
#include "host/Forms.h"

namespace qor {

// Registers the driver's components and their property editors with the designer. Three functions,
// handed to HOST_DESIGN_UNIT under the package name QorSa, register the session and statement, the
// two datasets, and the editors tied to those classes. The editors keep no data of their own: the
// procedure list is queried afresh through a temporary dataset each time values are requested.
void TAsaAboutComponentEditor::Edit() {
  std::unique_ptr<TQuorAboutBox> box = std::make_unique<TQuorAboutBox>(host::Application);
  box->SetDatabaseName(kAsaDatabaseName);
  box->ShowModal();
}

host::TPropertyAttributes TAsaStoredProcNameProperty::GetAttributes() {
  return {host::paValueList, host::paMultiSelect, host::paSortList};
}

void TAsaStoredProcNameProperty::GetValues(const host::TGetStrProc& Proc) {
  // With several components selected, the first one alone decides which session is queried.
  auto* edited = dynamic_cast<TQuorDataset*>(GetComponent(0));
  // A local without owner, so it is destroyed even when Open or Proc throws.
  TAsaDataset names(nullptr);
  names.SetSession(edited ? edited->GetSession() : nullptr);
  names.GetSQL()->SetText(kAsaStoredProcNamesSQL);
  names.Open();
  while (!names.GetEof()) {
    Proc(names.FieldByName("proc_name")->GetAsString());
    names.Next();
  }
  names.Close();
}

namespace {

void RegisterQorAsa() {
  host::RegisterComponents("Quorbase", {host::ClassRef<TAsaSession>(), host::ClassRef<TAsaSQL>()});
}

void RegisterQorAsaDS() {
  host::RegisterComponents("Quorbase", {host::ClassRef<TAsaDataset>(), host::ClassRef<TAsaStoredProc>()});
}

void RegisterQorAsaEd() {
  // An editor is bound by property type, class and property name together, so other string
  // properties of the session keep their usual editors.
  host::TTypeRef str = host::TypeInfo<std::string>();
  host::TClassRef session = host::ClassRef<TAsaSession>();
  host::RegisterPropertyEditor(str, session, "LibraryFile", host::PropertyEditorClass<TQuorLibFileProperty>());
  host::RegisterPropertyEditor(str, session, "LibraryPath", host::PropertyEditorClass<TQuorPathProperty>());
  host::RegisterPropertyEditor(str, session, "LoginDatabase", host::PropertyEditorClass<TQuorDBFileProperty>());
  host::RegisterComponentEditor(session, host::ComponentEditorClass<TAsaAboutComponentEditor>());
  host::RegisterPropertyEditor(str, host::ClassRef<TAsaStoredProc>(), "StoredProcName",
                               host::PropertyEditorClass<TAsaStoredProcNameProperty>());
}

}  // namespace

HOST_DESIGN_UNIT("QorSa", QorAsa, &RegisterQorAsa);
HOST_DESIGN_UNIT("QorSa", QorAsaDS, &RegisterQorAsaDS);
HOST_DESIGN_UNIT("QorSa", QorAsaEd, &RegisterQorAsaEd);

}  // namespace qor
