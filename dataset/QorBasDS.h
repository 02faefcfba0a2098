// The dataset layer: parameters, the dataset over a statement, the query dataset with its
// master link, index definitions, blob field streams and stored procedures.
#pragma once

#include "dataset/QorCustomDataset.h"
#include "dataset/QorDataLink.h"
#include "dataset/QorDataset.h"
#include "dataset/QorDatasetError.h"
#include "dataset/QorIndexDefs.h"
#include "dataset/QorParams.h"
#if __has_include("dataset/QorDatasetBlobStream.h")
#include "dataset/QorDatasetBlobStream.h"
#endif
#if __has_include("dataset/QorStoredProc.h")
#include "dataset/QorStoredProc.h"
#endif
