// The Qt integration: datasets as Qt item models.
#pragma once

#include "qt/QorDatasetModel.h"
