// The dataset framework: datasets over a subclass's cursor, fields, field and
// index definitions, data sources and links, parameters, and its messages.
#pragma once

#include "host/BlobFields.h"
#include "host/DBConsts.h"
#include "host/DBTypes.h"
#include "host/DataSet.h"
#include "host/DataSource.h"
#include "host/FieldDefs.h"
#include "host/Fields.h"
#include "host/IndexDefs.h"
#include "host/Params.h"
