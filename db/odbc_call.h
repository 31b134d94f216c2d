#pragma once
// The one checkpoint of the database layer (internal to db/).
//
// odbc_ok() records the return code on the connection and tells whether it was success or
// success-with-info.  Any other code becomes DbException from the first diagnostic record of the
// handle concerned, handed to DbConnection::raise(): the function then either throws or, when the
// error was swallowed (not the first of the operation, or an exception is propagating), returns
// false, and the caller abandons what it was doing.  A failure of class 08, or one after which the
// driver reports the link dead, marks the connection broken.

#include <sql.h>
#include <sqlext.h>

#include <string_view>

#include "db/db_exception.h"

namespace vantor {

class DbConnection;

// The DbException for a failed call on (handle_type, handle).
DbException odbc_exception(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle,
                           std::string_view sql_text);

bool odbc_ok(DbConnection& connection, SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle,
             std::string_view sql_text = {});

} // namespace vantor
