#pragma once
// The protocol test server's scenario files: small line-based text, one step
// a line.
//   expect <role> <message> [field=value ...]  the next record of that role
//   send <role> <message> [field=value ...]    a record to the client
//   send-raw <role> <hex bytes>                payload bytes as they are
//   close <role>                               drop the role's connection
//   mark <label>                               printed, for waiters
//   round <role> [user=N] [pet=N] [damage=N] [escaped=0|1] [aim=N]
//                                              the battle commands received
//                                              since the last round sent
//                                              back as the round's report
//   # ...                                      a comment
// Roles: login, select, game, game2. Values: decimal or 0x hex numbers, quoted texts
// with \xNN bytes (code page 936 as bytes), and $port(<role>). A send line
// may give seed=<n>: the scrambling seed used as it is (without a mark bit
// the message goes unkeyed). A send line may also give size=<n> (the
// record cut or zero-padded to n bytes) and tail="<bytes>" (bytes appended
// after that): records with variable parts and records of wrong lengths.
// An expect line may give tail="<bytes>": the bytes the record carries
// after its fixed part.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testserver {

// Game2: a second game server, the target of a switch of server.
enum class Role : uint8_t { Login, Select, Game, Game2 };
constexpr int kRoleCount = 4;
const char* roleName(Role role);
std::optional<Role> parseRole(const std::string& text);

enum class FieldKind : uint8_t { Number, Text, Bytes };

struct FieldLayout {
    const char* name;
    uint32_t offset;
    uint32_t width;  // Number: 1, 2, 4 or 8
    FieldKind kind;
    uint64_t defaultValue;  // Number fields
};

struct MessageLayout {
    const char* name;
    uint16_t id;
    uint32_t size;     // record bytes; 0 for a connection event
    bool event;        // CONNECTED / CLOSED: expected, never sent
    uint8_t eventType; // the transport's event code
    std::vector<FieldLayout> fields;
    const FieldLayout* field(const std::string& fieldName) const;
};

// Null for a name the server does not know.
const MessageLayout* findMessage(const std::string& name);
const std::vector<MessageLayout>& messageTable();

struct Value {
    enum class Kind : uint8_t { Number, Text, Port } kind = Kind::Number;
    uint64_t number = 0;
    std::string bytes;
    Role portRole = Role::Login;
};

struct FieldValue {
    const FieldLayout* field;
    Value value;
};

struct Step {
    enum class Kind : uint8_t { Expect, Send, SendRaw, Close, Mark, Round } kind = Kind::Mark;
    int line = 0;
    Role role = Role::Login;
    const MessageLayout* message = nullptr;
    std::vector<FieldValue> fields;
    std::optional<uint16_t> seed;
    std::optional<uint32_t> size;
    std::string tail;
    std::vector<uint8_t> raw;
    std::string label;
    // A round step's options (see RoundMaker.h).
    int32_t roundUser = -1, roundPet = -1, roundDamage = 10, roundAim = -1;
    bool roundEscaped = false;
};

struct Scenario {
    std::string fileName;
    std::vector<Step> steps;
};

// Parses a whole file's text. False with error = "<file>:<line>: <what>"
// for the first bad line.
bool parseScenario(const std::string& text, const std::string& fileName, Scenario& out, std::string& error);
// Parses one line into step (false for a blank or comment line with no
// error). error is set for a bad line.
bool parseLine(const std::string& line, Step& step, std::string& error);

// The record of a message with its defaults and the given fields; ports
// are taken from ports[role].
std::vector<uint8_t> buildRecord(const MessageLayout& message, const std::vector<FieldValue>& fields,
                                 const uint16_t ports[kRoleCount]);
// The record of a send step: buildRecord, then its size and tail.
std::vector<uint8_t> buildStepRecord(const Step& step, const uint16_t ports[kRoleCount]);
// Compares a received record with an expect step: empty when it matches,
// else the differences, one per line. An expect line's tail (records with
// a counted part) must follow the fixed part exactly.
std::string compareRecord(const MessageLayout& message, const std::vector<FieldValue>& fields,
                          const uint16_t ports[kRoleCount], const uint8_t* record, uint32_t length,
                          const std::string& tail = std::string());

}  // namespace testserver
