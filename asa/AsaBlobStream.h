// TAsaBlobStream: the blob stream of SQL Anywhere cursors, one per memo or blob column. The row
// slot holds only the first BlobSize + 3 characters of such a column; the stream reads the whole
// value of the row the DBLIB cursor stands on with dbpp_get_data on first demand, in pieces of at
// most 32765 bytes, and then serves reads from memory until the row changes (ClearBlobs).
#pragma once

#include <cstdint>
#include <string>

#include "base/QorBlob.h"

namespace qor {

class TAsaBlobStream : public TQuorBlobStream {
 public:
  TAsaBlobStream(TQuorBlobManager* AManager, const std::string& AFieldName);

  // Copies from the position; loads the value first when the stream holds none.
  int64_t Read(void* Dest, int64_t Count) override;
  // The written size when modified; otherwise the value's size, fetched from the server when the
  // stream holds none. Errors of the fetch are not reported: the stream stays empty (size 0) and
  // the next call asks again.
  int32_t GetBlobSize() override;
};

}  // namespace qor
