// The catalogue texts the driver sends, exactly as it sends them; shared by
// the catalog tests at the dialect level and through the C API.
#ifndef QOR_TESTS_DBLIB_CATALOG_TEXTS_H
#define QOR_TESTS_DBLIB_CATALOG_TEXTS_H

namespace catalog_texts {

inline constexpr const char *kUniqueFields =
    "select column_name from sys.syscolumn, sys.systable where (sys.systable.table_id=sys.syscolumn.table_id) and "
    "(sys.systable.table_name=:table_name) and (pkey='Y')";

inline constexpr const char *kParamList =
    "select parm_name, (if (parm_mode_in='Y' and parm_mode_out='N' and parm_type=0) then 1 else (if "
    "(parm_mode_in='Y' and parm_mode_out='Y' and parm_type=0) then 2 else (if (parm_mode_in='N' and "
    "parm_mode_out='Y' and parm_type=0) then 3 else (if (parm_mode_in='N' and parm_mode_out='Y' and parm_type=4) "
    "then 4 else 0 endif) endif) endif) endif) as parm_type, domain_id as data_type from sys.sysprocparm join "
    "sys.sysprocedure where proc_name=:proc_name order by parm_id";

}  // namespace catalog_texts

#endif
