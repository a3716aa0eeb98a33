#pragma once
// ProfessionDB: the client's read-only table of profession skills from the
// configuration file "profession.xml" (a different file from the
// profession page's layout of the same name). Every (profession type, sub
// id) pair has a display name and the tool model a character shows while
// working at it; sub id 0 is the profession itself. The table also knows
// which character action a profession plays. Loaded on first use, never
// changed afterwards. Main thread only.
#include <cstdint>
#include <string>

class TiXmlElement;

// The profession type codes in use (gathering 101, 102, 104, 106, 107;
// making 201, 204, 206..210, 212).
bool isValidProfessionType(int32_t type);

struct ProfessionInfo {
    int32_t id = 0;     // the profession type code
    int32_t subid = 0;  // 0 the profession itself, else a sub-skill
    char name[24] = {};  // code page 936, at most 23 bytes
    int32_t toolmodel = 0;
};

class ProfessionDB {
public:
    static constexpr int32_t kMaxRecords = 50;
    static constexpr int32_t kDefaultToolModel = 1;
    static constexpr int32_t kActionGatherDefault = 22;
    static constexpr int32_t kActionMake = 27;

    static ProfessionDB& GetInstance();

    // Reads the configuration folder's "profession.xml"; a missing file or
    // one without the root "profession" leaves the table empty (logged).
    bool load();
    // The same from the file's bytes (the table is emptied first).
    bool loadFromBytes(const std::string& bytes);
    // One "skill" element; null is ignored.
    void setProfessionInfo(const TiXmlElement* element);

    const ProfessionInfo* GetProfessionInfo(int32_t id, int32_t subid) const;
    int32_t getToolModel(uint16_t type) const;
    static int32_t getAction(uint16_t type);

    int32_t count() const { return count_; }
    const ProfessionInfo& at(int32_t index) const { return records_[index]; }

    // Only for tests: the table as it is right after construction, read
    // again from the configuration folder.
    void reloadForTesting();

private:
    ProfessionDB();
    void clear();
    void insert(const ProfessionInfo& record);

    ProfessionInfo records_[kMaxRecords];
    int32_t count_ = 0;
};
