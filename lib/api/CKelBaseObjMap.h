// The handle table: every open device under its own address. It does not own its objects.
#pragma once

#include <cstdint>

#include "CBasePtrMap.h"
#include "CKelBaseObj.h"

class CKelBaseObjMap : public CBasePtrMap<uintptr_t, CKelBaseObj, false> {};
