// The base unit of the library: shared types and messages, column and
// host-variable descriptions, the abstract session and the abstract statement
// with its blob streams.
// Drivers and applications include this one header.
#pragma once

#include "base/QorBlob.h"
#include "base/QorFieldDefs.h"
#include "base/QorMessages.h"
#include "base/QorSQL.h"
#include "base/QorSession.h"
#include "base/QorTypes.h"
