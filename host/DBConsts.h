// The dataset framework's messages. Every error the framework raises uses one
// of these texts (formatted with host::Format where it has directives), so a
// caller can compare against the constant instead of a copy of the words.
#pragma once

namespace host {

// Holds the message texts of the dataset framework as compile-time constants shared by every file
// that includes them. Texts without directives can be raised directly, while the others are format
// patterns whose arguments must match in number, order and type. DatabaseError puts the
// component's name in front when there is one, so the text that is thrown can be longer than the
// constant.
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
// TBlobField::SetBlobType raises this for an active dataset; with a dataset named Orders the
// result reads "Orders: Cannot perform this operation on an open dataset".
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SDataSetUnidirectional = "Operation not allowed on a unidirectional dataset";
inline constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
inline constexpr const char* SFieldRequired = "Field '%s' must have a value";
// Takes the field name first, then the type name.
inline constexpr const char* SFieldAccessError = "Cannot access field '%s' as type %s";
// Three strings in fixed order: field, expected type, actual type. Swapping the last two still
// formats but reverses the meaning.
inline constexpr const char* SFieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
// The value comes before the field name, then the lower and upper bounds. All four are strings, so
// numbers must be converted first: "300 is not a valid value for field 'QTY'. The allowed range is
// 0 to 255".
inline constexpr const char* SFieldRangeError = "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* SFieldValueError = "Invalid value for field '%s'";
inline constexpr const char* SFieldIndexError = "Field index out of range";
inline constexpr const char* SFieldNameMissing = "Field name missing";
inline constexpr const char* SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* SFieldUnsupportedType = "Field '%s' is of an unsupported type";
inline constexpr const char* SDataSetMissing = "Field '%s' has no dataset";
inline constexpr const char* SFieldDataSizeError = "Field '%s' holds more data than its size allows";
inline constexpr const char* SInvalidFieldSize = "Invalid field size";
// In this and the next three patterns the offending text comes first and the field name second,
// unlike most field messages here.
inline constexpr const char* SInvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* SInvalidFloatValue = "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* SInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* SInvalidDateTimeValue = "'%s' is not a valid date and time for field '%s'";
inline constexpr const char* SInvalidTimeStamp = "Field '%s' holds an invalid date or time";
inline constexpr const char* SLookupInfoError = "Lookup information for field '%s' is incomplete";
inline constexpr const char* SCircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* SDataSourceChange = "DataSource cannot be changed";
inline constexpr const char* SRecordNotFound = "Record not found";
inline constexpr const char* SBookmarkNotFound = "Bookmark not found";
// Concerns the type: SetBlobType raises it when the requested type is not a blob type.
inline constexpr const char* SNotBlobField = "Field '%s' is not a blob field";
// Concerns access: OpenBlob raises it when the dataset returns no stream for the field.
inline constexpr const char* SNoBlobStream = "Field '%s' cannot be read or written as a blob";
// Both counts are integers, the given values before the available fields.
inline constexpr const char* SFieldCountMismatch = "More values than fields: %d given, %d fields";
inline constexpr const char* SParamNotFound = "Parameter '%s' not found";
inline constexpr const char* SIndexNotFound = "Index '%s' not found";
inline constexpr const char* SProviderSQLNotSupported = "SQL not supported: %s";
inline constexpr const char* SProviderExecuteNotSupported = "Execute not supported: %s";
inline constexpr const char* SProviderNoParams = "Dataset does not take parameters: %s";

}  // namespace host
