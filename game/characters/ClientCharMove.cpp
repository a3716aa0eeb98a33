// Movement and placement of a character over the level grid: targets and
// paths, the per-frame step at the speed of the move mode, the ground, the
// facing, the root transform's matrix and the shown pet walking beside its
// owner.
#include <cmath>
#include <cstdlib>

#include "basic/audio/SoundObjects.h"
#include "engine/scene/graph/Ntransform.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientTeam.h"
#include "game/data/SoundDB.h"
#include "game/world/Game.h"
#include "kernel/math/Float4.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::logError;
using vec3 = CClientCharBase::vec3;

namespace {

// Facing of the eight direction codes (x, z).
constexpr float kDirFacing[8][2] = {{1.0f, 0.0f},   {0.7f, 0.7f},   {0.0f, 1.0f},  {-0.7f, 0.7f},
                                    {-1.0f, 0.0f},  {-0.7f, -0.7f}, {0.0f, -1.0f}, {0.7f, -0.7f}};
constexpr int32_t kPathSearchLimit = 200;
constexpr float kMaxWorldStep = 0.1f;

}  // namespace

float CClientCharBase::groundHeight(float x, float z) const {
    return worldGroundHeight(x, z);
}

void CClientCharBase::setPosition(const vec3& /*from*/, const vec3& to) {
    position_ = to;
    if (levelGrid_ != nullptr) levelGrid_->World2Grid(to[0], to[2], gridX_, gridZ_);
}

void CClientCharBase::setWorldPos(const vec3& point) {
    position_ = point;
    if (levelGrid_ != nullptr) levelGrid_->World2Grid(point[0], point[2], gridX_, gridZ_);
    rebuildWorldMatrix();
}

void CClientCharPlayer::setGrid(int32_t column, int32_t row) {
    CClientCharBase::setGridCell(column, row);
}

void CClientCharBase::setGridCell(int32_t column, int32_t row) {
    gridX_ = targetX_ = column;
    gridZ_ = targetZ_ = row;
    if (levelGrid_ != nullptr) {
        float x = 0, y = 0, z = 0;
        levelGrid_->MapGrid2World(column, row, x, y, z);
        position_ = target_ = vec3(x, y, z);
    }
    path_.clear();
}

void CClientCharBase::turnToward(const vec3& point) {
    float dx = point[0] - position_[0];
    float dy = moveMode_ == 2 ? point[1] - position_[1] : 0.0f;
    float dz = point[2] - position_[2];
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (length < 0.001f) return;
    facing_ = vec3(dx / length, dy / length, dz / length);
}

void CClientCharBase::moveTo(const vec3& point) {
    target_ = point;
    if (levelGrid_ != nullptr) {
        int32_t cx = 0, cz = 0;
        levelGrid_->World2Grid(point[0], point[2], cx, cz);
        if (cx != targetX_ || cz != targetZ_) {
            targetX_ = cx;
            targetZ_ = cz;
            float x = 0, y = 0, z = 0;
            levelGrid_->MapGrid2World(cx, cz, x, y, z);
            target_ = vec3(x, y, z);
        }
        if (sceneKind_ == 0 && shownPet_) {
            int32_t gx = 0, gz = 0;
            petGoalCell(targetX_, targetZ_, gx, gz);
            shownPet_->moveToGrid(gx, gz);
        }
    }
    turnToward(target_);
    moving_ = true;
}

// Where the shown pet goes when its owner stands on (x, z): the cell at the
// follow offset, or the last free cell on the way to it; a neighbour of
// (x, z) when the way is blocked at once.
void CClientCharBase::petGoalCell(int32_t x, int32_t z, int32_t& outX, int32_t& outZ) const {
    outX = x;
    outZ = z;
    levelGrid_->testLine(x, z, x + followX_, z + followZ_, &outX, &outZ);
    if (outX == x && outZ == z) levelGrid_->findFreeNeighbour(x, z, outX, outZ);
}

void CClientCharBase::sendPetAlong() {
    int32_t gx = 0, gz = 0;
    petGoalCell(gridX_, gridZ_, gx, gz);
    float x = 0, y = 0, z = 0;
    levelGrid_->MapGrid2World(gx, gz, x, y, z);
    CLevel::setSearchLimit(kPathSearchLimit);
    const vec3& from = shownPet_->position_;
    shownPet_->setPath(std::vector<GridCell>(levelGrid_->findPath(from[0], from[2], x, z, 0)));
}

void CClientCharBase::setPath(const std::vector<GridCell>& cells) {
    path_ = cells;
    if (path_.empty()) {
        stopMove();
        return;
    }
    const GridCell first = path_.front();
    path_.erase(path_.begin());
    if (levelGrid_ != nullptr) {
        float x = 0, y = 0, z = 0;
        levelGrid_->MapGrid2World(first.x, first.y, x, y, z);
        moveTo(vec3(x, y, z));
    }
}

void CClientCharBase::followPath() {
    if (path_.empty()) return;
    const GridCell first = path_.front();
    path_.erase(path_.begin());
    if (levelGrid_ != nullptr) {
        float x = 0, y = 0, z = 0;
        levelGrid_->MapGrid2World(first.x, first.y, x, y, z);
        moveTo(vec3(x, y, z));
    }
}

void CClientCharBase::moveToGrid(int32_t column, int32_t row) {
    if (levelGrid_ == nullptr) return;
    float x = 0, y = 0, z = 0;
    levelGrid_->MapGrid2World(column, row, x, y, z);
    CLevel::setSearchLimit(kPathSearchLimit);
    // Standing in the target cell already (an appear names the cell a
    // standing character is on as its destination): the search would
    // answer that one cell, which puts the character on its point.
    int32_t fromX = 0, fromZ = 0, toX = 0, toZ = 0;
    levelGrid_->World2Grid(position_[0], position_[2], fromX, fromZ);
    levelGrid_->World2Grid(x, z, toX, toZ);
    if (column == gridX_ && row == gridZ_ && fromX == column && fromZ == row && toX == column && toZ == row) {
        setWorldPos(vec3(x, y, z));
        stopMove();
        return;
    }
    // The search's list is shared by every level: the walk gets a copy.
    std::vector<GridCell> found = levelGrid_->findPath(position_[0], position_[2], x, z, 0);
    if (found.size() > 1 || (found.size() == 1 && (found[0].x != gridX_ || found[0].y != gridZ_))) {
        setPath(found);
        return;
    }
    setWorldPos(vec3(x, y, z));
    stopMove();
}

void CClientCharBase::moveToGridTimed(int32_t column, int32_t row, int32_t msPerCell) {
    if (msPerCell <= 0) {
        logError("[CClientCharBase::moveToGridTimed] %d ms per cell is no speed; the move is ignored.\r\n",
                 msPerCell);
        return;
    }
    if (column == gridX_ && row == gridZ_) return;
    // Cells come from records checked against the grid; the differences are
    // taken wide all the same.
    const int64_t dc = std::abs(int64_t{column} - gridX_), dr = std::abs(int64_t{row} - gridZ_);
    const float a = dc == 0 ? 0.0f : static_cast<float>(std::max(dc, dr));
    const float b = dc == 0 ? static_cast<float>(dr) : static_cast<float>(std::min(dc, dr));
    const float base = 500.0f / static_cast<float>(msPerCell);
    const float side = a != 0.0f ? b * base / a : 0.0f;
    setSpeed(std::sqrt(base * base + side * side), moveMode_);
    moveToGrid(column, row);
}

void CClientCharBase::stopMove() {
    target_ = position_;
    targetX_ = gridX_;
    targetZ_ = gridZ_;
    path_.clear();
    moving_ = false;
    setAction(sceneKind_ == 1 ? 3 : 0, false);
    onMoveEnd();
    if (shownPet_) shownPet_->stopMove();
}

void CClientCharBase::setSpeed(float speed, uint32_t mode) {
    if (mode >= 8) return;
    speeds_[mode] = speed;
    if (shownPet_) shownPet_->setSpeed(speed, mode);
    if (isTeamLeader() && mode == moveMode_) setTeamSpeed(speed);
}

void CClientCharBase::setTeamSpeed(float speed) {
    team_->setSpeed(team_->getMoveKind(), speed);
}

void CClientCharBase::setMoveMode(uint32_t mode) {
    if (mode == moveMode_) return;
    if (mode >= 8) {
        logError("[CClientCharBase::setMoveMode] no move mode %u.\r\n", mode);
        return;
    }
    moveMode_ = mode;
    if (isTeamLeader()) setTeamSpeed(speeds_[mode]);
    if (mode == 5) {
        const float x = facing_[0], z = facing_[2];
        if (x != 0.0f)
            spinAngle_ = std::atan(z / x) + (x < 0.0f ? 3.1415925f : 0.0f);
        else
            spinAngle_ = z < 0.0f ? -1.5708f : 1.5708f;
    } else if (mode == 2) {
        if (sceneKind_ == 0 && levelGrid_ != nullptr) {
            position_[1] = groundHeight(position_[0], position_[2]) + 0.5f;
            target_[1] = 0.0f;
            facing_[1] = 0.0f;
        } else {
            position_[1] = 0.0f;
            target_[1] = 0.0f;
        }
    }
}

float CClientCharBase::getCurrentSpeed() const {
    if (sceneKind_ == 0) {
        float speed = 0.0f;
        if (team_ != nullptr && speedOfTeam(speed)) return speed;
        if (team_ == nullptr && charType_ == CHARTYPE_PET && owner_ != nullptr) return owner_->getCurrentSpeed();
    }
    return speeds_[moveMode_];
}

void CClientCharBase::setFaceDirXZ(float x, float z) {
    facing_[0] = x;
    facing_[2] = z;
    rebuildWorldMatrix();
}

void CClientCharBase::setDirIndex(int32_t code) {
    if (code < 0 || code > 7) code = 2;
    facing_ = vec3(kDirFacing[code][0], 0.0f, kDirFacing[code][1]);
    rebuildWorldMatrix();
}

void CClientCharBase::faceToward(const CClientCharBase* other) {
    if (other == nullptr) return;
    const float dx = other->position_[0] - position_[0], dz = other->position_[2] - position_[2];
    const float length = std::sqrt(dx * dx + dz * dz);
    if (length >= 1e-7f) facing_ = vec3(dx / length, 0.0f, dz / length);
    rebuildWorldMatrix();
}

void CClientCharBase::setFollowOffset(int32_t dx, int32_t /*dy*/, int32_t dz) {
    followX_ = dx;
    followZ_ = dz;
    if (sceneKind_ != 0 || !shownPet_ || levelGrid_ == nullptr) return;
    sendPetAlong();
}

void CClientCharBase::placeFollower() {
    if (sceneKind_ != 0 || !shownPet_ || levelGrid_ == nullptr) return;
    int32_t gx = 0, gz = 0;
    petGoalCell(gridX_, gridZ_, gx, gz);
    float x = 0, y = 0, z = 0;
    levelGrid_->MapGrid2World(gx, gz, x, y, z);
    shownPet_->setWorldPos(vec3(x, y, z));
    if (gridX_ != targetX_ || gridZ_ != targetZ_) sendPetAlong();
}

bool CClientCharBase::update(float frameTime, float speed, bool useSpeed) {
    tickBounds(frameTime);
    tickIdle(frameTime);
    float dt = frameTime;
    if (sceneKind_ != 1 && dt > kMaxWorldStep) dt = kMaxWorldStep;
    const float velocity = useSpeed ? speed : getCurrentSpeed();
    const bool wasMoving = moving_;
    moving_ = false;

    const bool held = charType_ == CHARTYPE_NPC && static_cast<const CClientCharNPC*>(this)->getNPCState() != 0;
    if (!held) {
        const vec3 old = position_;
        const bool flying = moveMode_ == 2 || moveMode_ == 5;
        if (flying || (velocity > 0.0001f && (old[0] != target_[0] || old[2] != target_[2]))) {
            // Flying modes step in three dimensions, the others in the
            // ground plane (y stays until the ground placement below). A
            // step that would pass the target lands on it.
            const float dx = target_[0] - old[0], dz = target_[2] - old[2];
            const float dy = flying ? target_[1] - old[1] : 0.0f;
            const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
            const float step = velocity * dt;
            const bool arrives = step >= length;
            const float k = arrives ? 0.0f : step / length;
            const vec3 next = arrives ? vec3(target_[0], old[1], target_[2])
                                      : vec3(old[0] + dx * k, old[1] + dy * k, old[2] + dz * k);
            setPosition(old, next);
            onStepFootprint(old, next);
            if (!arrives)
                moving_ = true;
            else if (!flying)
                followPath();
        }
    }
    if (wasMoving && !moving_) onMoveEnd();
    tickActions(dt, wasMoving);

    if (sceneKind_ == 0) {
        const float ground = groundHeight(position_[0], position_[2]);
        if (moveMode_ != 2)
            position_[1] = ground;
        else if (position_[1] < ground + 0.5f)
            position_[1] = ground + 0.5f;
    }
    if (moveMode_ == 5) spinAngle_ += 30.0f * dt;
    rebuildWorldMatrix();
    if (sound_) sound_->setPosition(position_[0], position_[1], position_[2]);
    if (sceneKind_ == 0 && shownPet_ && shownPet_->isShown()) shownPet_->update(dt, 0.0f, false);
    return moving_;
}

CClientCharBase::PlacementHold::~PlacementHold() {
    if (--character_->placementHolds_ != 0 || !character_->placementDue_) return;
    character_->placementDue_ = false;
    character_->rebuildWorldMatrix();
}

void CClientCharBase::rebuildWorldMatrix() {
    if (placementHolds_ != 0) {
        placementDue_ = true;
        return;
    }
    float dx = facing_[0], dz = facing_[2];
    if (moveMode_ == 5) {
        dx = std::cos(spinAngle_);
        dz = std::sin(spinAngle_);
    }
    float length = std::sqrt(dx * dx + dz * dz);
    if (length > 0.0f) {
        dx /= length;
        dz /= length;
    } else {
        dx = 0.0f;
        dz = 1.0f;
    }
    vec3 forward(dx, 0.0f, dz);
    if (moveMode_ == 6) forward = vec3(-dx, 0.0f, -dz);
    vec3 up(0.0f, 1.0f, 0.0f);
    // up x forward
    const vec3 right(forward[2], 0.0f, -forward[0]);

    const CharLookInfo* info = isRiding() && rideLookInfo_ != nullptr ? rideLookInfo_ : lookInfo_;
    if (info != nullptr && levelGrid_ != nullptr) {
        const float halfX = bounds_[3], halfZ = bounds_[5];
        const bool tilt = info->tilt == 1 || (info->tilt == 0 && halfX * 2.5f < halfZ);
        if (tilt && halfZ > 0.0001f) {
            const float front = groundHeight(position_[0] + halfZ * dx, position_[2] + halfZ * dz);
            const float back = groundHeight(position_[0] - halfZ * dx, position_[2] - halfZ * dz);
            const float sine = std::clamp((front - back) / (2.0f * halfZ), -0.5f, 0.5f);
            // Turned about the own x axis by -asin(sine): the front rises
            // with the ground ahead.
            const float c = std::sqrt(1.0f - sine * sine);
            const vec3 tiltedUp(up[0] * c - forward[0] * sine, up[1] * c - forward[1] * sine,
                                up[2] * c - forward[2] * sine);
            const vec3 tiltedForward(up[0] * sine + forward[0] * c, up[1] * sine + forward[1] * c,
                                     up[2] * sine + forward[2] * c);
            up = tiltedUp;
            forward = tiltedForward;
        }
    }

    float tx = position_[0], ty = position_[1], tz = position_[2];
    if (hitActive_ != 0) {
        const float t = hitTime_;
        const float fx = facing_[0], fy = facing_[1], fz = facing_[2];
        switch (hitKind_) {
            case 6:
            case 33: {
                float o1 = 0.0f, o2 = 0.0f, o3 = 0.0f;
                getActionOffset(hitKind_, t, o1, o2, o3);
                if (hitKind_ == 6 && hasHitAnchor_) {
                    tx = hitAnchor_[0];
                    ty = hitAnchor_[1];
                    tz = hitAnchor_[2];
                }
                tx -= fx * o1;
                ty -= fy * o2;
                tz -= fz * o3;
                if (hitKind_ == 33) {
                    hitAnchor_ = vec3(tx, ty, tz);
                    hasHitAnchor_ = true;
                }
                break;
            }
            case 31:
            case 34: {
                // A knock-back that slows to a stop: start speed and
                // deceleration, the stronger pair for 34.
                const float speed = hitKind_ == 31 ? 10.0f : 20.0f;
                const float slowing = hitKind_ == 31 ? 66.666664f : 133.33333f;
                const float d = speed * t - (slowing * t) * t / 2.0f;
                tx -= fx * d;
                tz -= fz * d;
                break;
            }
            case 32:
                ty += (0.0225f - (0.15f - t) * (0.15f - t)) * 6.9f;
                break;
            default:
                break;
        }
    }

    // The matrices are put together a row of four at a time: rows written
    // float by float and then copied whole would wait for each float.
    using vexel::math::detail::Float4;
    const Float4 rows[4] = {{right[0], right[1], right[2], 0.0f},
                            {up[0], up[1], up[2], 0.0f},
                            {forward[0], forward[1], forward[2], 0.0f},
                            {tx, ty, tz, 1.0f}};
    vexel::math::mat44 m;
    for (int i = 0; i < 4; ++i) vexel::math::detail::store4(m.m + 4 * i, rows[i]);
    // A standing character's matrix stays; writing it would dirty the
    // subtree's bounds and world matrices for nothing. The last matrix
    // built is kept here: one that differs from it is new, and the root's
    // own copy (far away in memory) is read only to confirm a match, the
    // root's matrix being reachable by others too.
    const bool same = worldMatrix_.equals44(m);
    worldMatrix_ = m;
    if (!root_ || (same && root_->getLocalMatrix().equals44(m))) return;
    // The rotation's columns are orthonormal: the inverse is its transpose
    // with the translation taken back through it, no general inversion.
    const auto back = [&](const Float4& row) { return -(row[0] * tx + row[1] * ty + row[2] * tz); };
    const Float4 inverseRows[4] = {{right[0], up[0], forward[0], 0.0f},
                                   {right[1], up[1], forward[1], 0.0f},
                                   {right[2], up[2], forward[2], 0.0f},
                                   {back(rows[0]), back(rows[1]), back(rows[2]), 1.0f}};
    vexel::math::mat44 inverse;
    for (int i = 0; i < 4; ++i) vexel::math::detail::store4(inverse.m + 4 * i, inverseRows[i]);
    root_->setMatrixAndInverse(m, inverse);
}
