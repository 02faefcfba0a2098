// The SQL Anywhere driver unit: the DBLIB binding, the session with its callbacks, statement
// pool and services, and (added by their authors) the statement and its companions.
#pragma once

#include "asa/AsaBlobStream.h"
#include "asa/AsaCallbacks.h"
#include "asa/AsaDblib.h"
#include "asa/AsaParams.h"
#include "asa/AsaSQL.h"
#include "asa/AsaSession.h"
#include "asa/AsaStatementPool.h"
#include "asa/AsaTimeStamp.h"
