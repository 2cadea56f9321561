// The fingerprint cache's SQLite connection: see sqlitedatabase.h.
#include "fingerprintcache/sqlitedatabase.h"

namespace pairsift {

bool IsDamageCode(int code)
{
    // Extended codes keep the primary code in their low byte: 267 (SQLITE_CORRUPT_VTAB) & 0xff
    // gives 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool IsUnreadableCode(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CANTOPEN || primary == SQLITE_PERM;
}

SqliteDatabase::~SqliteDatabase()
{
    sqlite3_close_v2(m_handle);
}

int SqliteDatabase::open(const QByteArray &path, int busyTimeoutMs)
{
    // A failed open leaves a handle too, to be closed all the same.
    const int rc =
        sqlite3_open_v2(path.constData(), &m_handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle stays set on failure, so errorText() can still read its message and the
    // destructor closes it.
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_extended_result_codes(m_handle, 1);
    m_busyTimeoutMs = busyTimeoutMs;
    sqlite3_busy_timeout(m_handle, busyTimeoutMs);
    return SQLITE_OK;
}

// Needs an open connection. SQLite holds one busy handler per connection, so installing
// waitForLock() replaces the busy timeout, and clearing the flag must set the timeout again.
void SqliteDatabase::setInterruptFlag(const std::atomic<bool> *flag)
{
    m_interrupt = flag;
    if (!flag) {
        sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
        sqlite3_busy_timeout(m_handle, m_busyTimeoutMs);
        return;
    }
    // A small fraction of a millisecond of work between two looks at the flag.
    constexpr int InstructionsBetweenChecks = 10000;
    sqlite3_progress_handler(m_handle, InstructionsBetweenChecks, &interruptRequested, this);
    sqlite3_busy_handler(m_handle, &waitForLock, this);
}

int SqliteDatabase::interruptRequested(void *self)
{
    const auto *db = static_cast<const SqliteDatabase *>(self);
    return db->m_interrupt && db->m_interrupt->load(std::memory_order_relaxed) ? 1 : 0;
}

int SqliteDatabase::waitForLock(void *self, int attempt)
{
    // What the busy timeout does, in steps short enough to notice the flag.
    constexpr int StepMs = 10;
    const auto *db = static_cast<const SqliteDatabase *>(self);
    // `attempt` counts from 0 for each wait. With a timeout of 25 ms, attempts 0 to 2 sleep and
    // attempt 3 (30 >= 25) returns 0, which ends the wait with SQLITE_BUSY.
    if (interruptRequested(self) != 0 || qint64(attempt) * StepMs >= db->m_busyTimeoutMs)
        return 0;
    sqlite3_sleep(StepMs);
    return 1;
}

bool SqliteDatabase::isReadOnly() const
{
    return sqlite3_db_readonly(m_handle, "main") == 1;
}

int SqliteDatabase::exec(const char *sql)
{
    return sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr);
}

QString SqliteDatabase::errorText(int code) const
{
    // The connection's message describes its latest call only, so it is used just when the codes
    // agree.
    if (m_handle && sqlite3_errcode(m_handle) == code)
        return QString::fromUtf8(sqlite3_errmsg(m_handle));
    return codeText(code);
}

QString SqliteDatabase::codeText(int code)
{
    return QString::fromUtf8(sqlite3_errstr(code));
}

// m_stmt is declared before m_prepareCode, so its nullptr default is set before the prepare call
// writes to it; swapping the two would lose the statement.
SqliteStatement::SqliteStatement(const SqliteDatabase &db, const char *sql)
    : m_prepareCode(sqlite3_prepare_v2(db.handle(), sql, -1, &m_stmt, nullptr))
{
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

void SqliteStatement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void SqliteStatement::bind(int index, const QByteArray &bytes)
{
    sqlite3_bind_blob(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
}

int SqliteStatement::run()
{
    // The code is kept before the reset, which ends the statement's hold on its locks. A returned
    // row counts as success.
    const int rc = sqlite3_step(m_stmt);
    sqlite3_reset(m_stmt);
    return rc == SQLITE_ROW ? SQLITE_DONE : rc;
}

QByteArrayView SqliteStatement::blobAt(int column) const
{
    // A zero-length blob comes back as a null pointer with size 0, giving an empty view.
    const auto *blob = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    return QByteArrayView(blob, sqlite3_column_bytes(m_stmt, column));
}

} // namespace pairsift
