// The SQL Anywhere dataset unit: the query dataset and (added by its author) the stored procedure.
#pragma once

#include "asa/AsaDataset.h"
#if __has_include("asa/AsaStoredProc.h")
#include "asa/AsaStoredProc.h"
#endif
