// The host's class library: exceptions, the object model and components,
// lists and string lists, streams. One include for code that uses them all.
#pragma once

#include "host/Component.h"
#include "host/Exceptions.h"
#include "host/Lists.h"
#include "host/Sets.h"
#include "host/Stream.h"
#include "host/Text.h"
