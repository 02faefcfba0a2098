// The host exception hierarchy. Every error the host layer raises is a
// host::Exception (a std::exception whose what() is its Message), so callers
// can catch one base and still tell the kinds apart by class.
#pragma once

#include <exception>
#include <string>

namespace host {

class Exception : public std::exception {
 public:
  explicit Exception(std::string Msg) : Message(std::move(Msg)) {}
  ~Exception() override = default;
  const char* what() const noexcept override { return Message.c_str(); }

  std::string Message;
  int HelpContext = 0;
};

// Declares `class Name : public Base` with the message constructor.
#define HOST_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {               \
   public:                                 \
    using Base::Base;                      \
  }

HOST_DECLARE_EXCEPTION(EAbort, Exception);
HOST_DECLARE_EXCEPTION(EConvertError, Exception);
// An object is not of the class a cast asked for (SInvalidCast).
HOST_DECLARE_EXCEPTION(EInvalidCast, Exception);
inline constexpr const char* SInvalidCast = "Invalid class typecast";
HOST_DECLARE_EXCEPTION(EOutOfMemory, Exception);
HOST_DECLARE_EXCEPTION(EInvalidOperation, Exception);
HOST_DECLARE_EXCEPTION(EInvalidPointer, Exception);
HOST_DECLARE_EXCEPTION(EOSError, Exception);
HOST_DECLARE_EXCEPTION(ENotImplemented, Exception);

HOST_DECLARE_EXCEPTION(EVariantError, Exception);
HOST_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);
// An overflowing conversion is a failed conversion too.
HOST_DECLARE_EXCEPTION(EVariantOverflowError, EVariantTypeCastError);
HOST_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError);
HOST_DECLARE_EXCEPTION(EVariantArrayCreateError, EVariantError);
HOST_DECLARE_EXCEPTION(EVariantArrayLockedError, EVariantError);

HOST_DECLARE_EXCEPTION(EListError, Exception);
HOST_DECLARE_EXCEPTION(EStringListError, EListError);
HOST_DECLARE_EXCEPTION(EComponentError, Exception);

HOST_DECLARE_EXCEPTION(EStreamError, Exception);
HOST_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
HOST_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
HOST_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);
HOST_DECLARE_EXCEPTION(EFilerError, EStreamError);
HOST_DECLARE_EXCEPTION(EReadError, EFilerError);
HOST_DECLARE_EXCEPTION(EWriteError, EFilerError);
HOST_DECLARE_EXCEPTION(EClassNotFound, EFilerError);
HOST_DECLARE_EXCEPTION(EPropertyError, Exception);

// Raises EAbort with an empty message: the "silent" exception.
[[noreturn]] void Abort();

}  // namespace host
