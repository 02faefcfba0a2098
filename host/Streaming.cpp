// Placeholder bodies; replaced by the reader and writer.
#include "host/Streaming.h"

#include <map>
#include <mutex>

namespace host {

namespace {
struct Registry {
  std::vector<std::unique_ptr<TClassInfo>> Classes;
};
Registry& TheRegistry() {
  static Registry r;
  return r;
}
}  // namespace

TClassInfo& detail::RegisterClassInfo(std::string Name, std::type_index Type, std::type_index Parent) {
  auto info = std::make_unique<TClassInfo>();
  info->Name = std::move(Name);
  info->Type = Type;
  info->ParentType = Parent;
  TheRegistry().Classes.push_back(std::move(info));
  return *TheRegistry().Classes.back();
}

bool TPropInfo::IsStored(const TObject&) const { throw ENotImplemented("IsStored"); }
bool TPropInfo::IsDefaultValue(const TObject&) const { throw ENotImplemented("IsDefaultValue"); }
bool TPropInfo::IsReadOnly() const { throw ENotImplemented("IsReadOnly"); }
const TClassInfo* TClassInfo::Parent() const { return nullptr; }
std::vector<const TPropInfo*> TClassInfo::Properties() const { return {}; }
const TPropInfo* TClassInfo::FindProperty(std::string_view) const { return nullptr; }
bool TClassInfo::InheritsFrom(const TClassInfo*) const { return false; }
const TClassInfo* FindClassInfo(const TObject*) { return nullptr; }
const TClassInfo* FindClassInfo(std::type_index) { return nullptr; }
const TClassInfo* GetClass(std::string_view) { return nullptr; }
const TClassInfo& FindClass(std::string_view N) { throw EClassNotFound(std::string(N)); }
const TPropInfo* GetPropInfo(const TObject*, std::string_view) { return nullptr; }
struct TReader::State {};
struct TWriter::State {};
TReader::TReader() = default;
TReader::~TReader() = default;
void TReader::DefineProperty(const std::string&, const TReaderProc&, const TWriterProc&, bool) {}
void TReader::DefineBinaryProperty(const std::string&, const TStreamProc&, const TStreamProc&, bool) {}
void TReader::ReadListBegin() {}
bool TReader::EndOfList() { return true; }
void TReader::ReadListEnd() {}
std::string TReader::ReadString() { return {}; }
int32_t TReader::ReadInteger() { return 0; }
int64_t TReader::ReadInt64() { return 0; }
double TReader::ReadFloat() { return 0; }
bool TReader::ReadBoolean() { return false; }
std::string TReader::ReadIdent() { return {}; }
TWriter::TWriter() = default;
TWriter::~TWriter() = default;
void TWriter::DefineProperty(const std::string&, const TReaderProc&, const TWriterProc&, bool) {}
void TWriter::DefineBinaryProperty(const std::string&, const TStreamProc&, const TStreamProc&, bool) {}
void TWriter::WriteListBegin() {}
void TWriter::WriteListEnd() {}
void TWriter::WriteString(std::string_view) {}
void TWriter::WriteInteger(int64_t) {}
void TWriter::WriteFloat(double) {}
void TWriter::WriteBoolean(bool) {}
void TWriter::WriteIdent(std::string_view) {}
void WriteComponent(TStream&, TComponent*) { throw ENotImplemented("WriteComponent"); }
std::string ComponentToString(TComponent*) { throw ENotImplemented("ComponentToString"); }
TComponent* ReadComponent(TStream&, TComponent*) { throw ENotImplemented("ReadComponent"); }
TComponent* StringToComponent(std::string_view, TComponent*) { throw ENotImplemented("StringToComponent"); }
void ReadComponentInto(TStream&, TComponent*) { throw ENotImplemented("ReadComponentInto"); }

}  // namespace host
