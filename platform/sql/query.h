#pragma once
// A query on a Database, with the contract the application's flows rely on: SQL text and
// named parameters, open/close/execute, navigation, fields by name with value, type and
// declared size, and - for a plain select from one table - a live result whose edits are
// either written at once or kept as cached updates until applyUpdates().
#include "sql/database.h"

#include <memory>
#include <string>
#include <vector>

namespace sql {

enum class FieldType { Unknown, String, Integer, Float, Boolean, Date, DateTime, Memo };

class Query;

class Field {
public:
    const std::string& name() const { return name_; }
    FieldType dataType() const { return type_; }
    int size() const { return size_; }           // declared width in bytes (0 when unknown)
    int decimals() const { return decimals_; }
    const std::string& origin() const { return origin_; } // table column it comes from, if any

    const Value& value() const;
    bool isNull() const;
    std::string asString() const;  // numbers written plainly (no exponent, no trailing zeros)
    long long asInteger() const;   // texts read as numbers; null is 0
    double asFloat() const;
    bool asBoolean() const;

    // Editing, in the Edit or Insert state of a live query; throws Error otherwise.
    void setValue(const Value& v);
    void setAsString(const std::string& s) { setValue(Value{s}); }
    void setAsInteger(long long v) { setValue(Value{static_cast<std::int64_t>(v)}); }
    void setAsFloat(double v) { setValue(Value{v}); }
    void clear() { setValue(Value{}); }

private:
    friend class Query;
    Query* query_ = nullptr;
    int index_ = 0;
    std::string name_;
    FieldType type_ = FieldType::Unknown;
    int size_ = 0;
    int decimals_ = 0;
    std::string origin_;
};

class Query {
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit Query(Database* db = nullptr, std::string name = {});
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void setDatabase(Database* db);
    Database* database() const;
    const std::string& name() const;

    // SQL text; lines are joined with "\n".
    void setSql(const std::string& text);
    void addSql(const std::string& line);
    void clearSql();
    const std::string& sql() const;

    Params& params();
    void setParam(const std::string& name, const Value& value);

    void open();     // runs a select and reads its rows; throws Error
    void close();    // drops the rows and any cached updates
    bool isOpen() const;
    void execSql();  // runs a statement that returns no rows; throws Error
    int rowsAffected() const;

    // Navigation over the rows read by open().
    void first();
    void last();
    void next();
    void prior();
    bool eof() const;
    bool bof() const;
    bool isEmpty() const;
    int recordCount() const;
    int recNo() const;          // 1-based; 0 when empty
    void moveTo(int recNo);     // 1-based

    int fieldCount() const;
    Field& field(int index);
    Field& fieldByName(const std::string& name); // throws Error "Field 'NAME' not found."
    Field* findField(const std::string& name);   // without regard to case; nullptr when absent

    // Live results and cached updates.
    void setRequestLive(bool live);
    bool requestLive() const;
    void setCachedUpdates(bool cached);
    bool cachedUpdates() const;
    bool canModify() const;     // open, live and a plain single-table select
    State state() const;

    void append();              // new blank row at the end, state Insert
    void edit();                // state Edit on the current row
    void post();                // ends Edit/Insert; without cached updates writes at once
    void cancel();              // drops the pending Edit/Insert
    void deleteRecord();        // without cached updates deletes at once
    bool updatesPending() const;
    // Writes every cached change to the table file in one transaction. On failure throws
    // Error and keeps the cache as it was, so nothing typed is lost.
    void applyUpdates();
    void cancelUpdates();       // drops the cache and restores the rows as read

private:
    friend class Field;
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace sql
