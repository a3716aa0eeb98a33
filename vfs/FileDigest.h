#pragma once
// Message digests over data handed in pieces: RIPEMD-128 and RIPEMD-160
// (CRIPEMD), SHA-1, SHA-256, SHA-384 and SHA-512 (CSHA), each the published
// function with its standard padding and length encoding.
//
// Use: construct with a method number, AddData any number of times,
// FinalDigest into a buffer of the digest length; the object is then ready
// for a new message of the same method. Misuse throws std::runtime_error
// whose text starts with "FileDigest ERROR: "; a refused call changes
// nothing. One object belongs to one thread at a time.
#include <cstdint>

class IMessageDigest {
public:
    virtual ~IMessageDigest() = default;
    virtual void AddData(const void* data, int32_t length) = 0;
    // Writes the digest of everything added since the last reset and resets.
    virtual void FinalDigest(unsigned char* out) = 0;
    virtual void Reset() = 0;

protected:
    // Compresses the one full block held in the block buffer.
    virtual void Transform() = 0;
    bool dataAdded_ = false;
};

class CRIPEMD : public IMessageDigest {
public:
    enum : int32_t { kRipemd128 = 0, kRipemd160 = 1 };

    explicit CRIPEMD(int32_t method);
    void AddData(const void* data, int32_t length) override;
    void FinalDigest(unsigned char* out) override;
    void Reset() override;
    // 16 or 20 bytes.
    int32_t digestLength() const { return method_ == kRipemd128 ? 16 : 20; }

protected:
    void Transform() override;

private:
    uint32_t state_[5] = {};
    uint32_t bitsLow_ = 0;
    uint32_t bitsHigh_ = 0;
    unsigned char block_[64] = {};
    int32_t method_;
};

class CSHA : public IMessageDigest {
public:
    enum : int32_t { kSha1 = 0, kSha256 = 1, kSha384 = 2, kSha512 = 3 };

    explicit CSHA(int32_t method);
    void AddData(const void* data, int32_t length) override;
    void FinalDigest(unsigned char* out) override;
    void Reset() override;
    // 20, 32, 48 or 64 bytes.
    int32_t digestLength() const;

protected:
    void Transform() override;

private:
    bool wide() const { return method_ >= kSha384; }
    uint32_t blockSize() const { return wide() ? 128u : 64u; }

    int32_t method_;
    // SHA-1 and SHA-256: chaining state and the message length in bits.
    uint32_t state32_[8] = {};
    uint32_t bits32_[2] = {};  // low, high
    unsigned char block_[128] = {};
    // SHA-384 and SHA-512: chaining state and the 128-bit message length in
    // bits (lowest word first).
    uint64_t state64_[8] = {};
    uint32_t bits128_[4] = {};
};
