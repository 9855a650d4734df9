// The sixteen global collections of the signed-in user.
//
// CreateGlobalCollections (per-user start) makes them in their numbered order, each with an
// object manager of its own, except that collection 10 registers its objects with collection
// 11's manager (so the two share one registry of objects). DestroyGlobalCollections
// (per-user shutdown) takes them down in the order 0-7, 10, 14, 11, 12, 13, 8, 9, 15: each one
// is switched off, emptied with one [1, n, indexes...] notice, retired (its destructor fires
// [1, 0] once nobody holds it) and its manager let go of (it goes once no object it manages is
// held any more).
//
// Numbers and ids (32 hex digits; FindCollection finds them in any letter case):
//   0 pre-populated items (g_pPrePopCollection)   8 all contacts (g_pContactCollection)
//   1 all albums (g_pAlbumCollection)             10 local albums and pictures from scans
//   2 albums and pictures received from contacts  11 pictures of the picture choosers
//   6 albums and pictures from searches and share lists; the others as their users define.
//
// Threading: create and destroy on the user-interface thread while no other thread uses the
// collections (before the user's workers start, after they stop); in between the pointers
// are only read and the collections carry their own locks. A thread that may outlive the
// user's stop (the network core's pool workers) reads them through HoldGlobalCollection,
// whose reference keeps the collection alive past its retirement.
#pragma once

#include <array>

#include "core/live_collection.h"

inline constexpr int kGlobalCollectionCount = 16;

namespace core {
// The ids of the global collections, by number.
inline constexpr std::array<const char*, kGlobalCollectionCount> kGlobalCollectionIds = {
    "479C55029C404160B486EC5B427E8B88",  // 0
    "6D6FD8A249F3483188F9B44D388BAC92",  // 1
    "D43A08FFF61049ACB03F93E7399DE2DE",  // 2
    "A832103A7B354007A558169E9416FCCB",  // 3
    "1ED8496614984814B665DAA01FBB4678",  // 4
    "ABB3B356BE7C442F93373AAFFB6A553A",  // 5
    "4ACB931CB8D44F9C8D27D06787FE57C6",  // 6
    "DB7F20D203354CDD834CA5ABA69FCE7E",  // 7
    "355CEAB157F14E2DACF22DA991FCD091",  // 8
    "6763CB7710A840BDA4D1E811B1C1F455",  // 9
    "4686C08667C242798DF72DC04EEC8B47",  // 10
    "DA20B961CB1040178ABA4DF6C5E1401D",  // 11
    "197BA803F8424A01881CE21C559F8DDC",  // 12
    "C61620A6762212B9801EA1C03422AA4F",  // 13
    "05578632567B48D89FEECFE3D9BDA1E6",  // 14
    "34336AE9BA6D4DA5A9B4116FF6570FCF",  // 15
};
// The order in which DestroyGlobalCollections takes them down.
inline constexpr std::array<int, kGlobalCollectionCount> kGlobalCollectionDestroyOrder = {
    0, 1, 2, 3, 4, 5, 6, 7, 10, 14, 11, 12, 13, 8, 9, 15};
}  // namespace core

extern CBaseCollection* g_pPrePopCollection;   // 0
extern CBaseCollection* g_pAlbumCollection;    // 1
extern CBaseCollection* g_pContactCollection;  // 8

// The numbers of the collections with names of their own.
inline constexpr int kPrePopCollectionNumber = 0;
inline constexpr int kAlbumCollectionNumber = 1;
inline constexpr int kContactCollectionNumber = 8;

// Global collection `number` (0 to 15); null when it does not exist.
CBaseCollection* GetGlobalCollection(int number);
// The same with a reference for the caller, from any thread: taken under the table's lock, so
// the collection cannot be retired between the look-up and the reference; empty when it does
// not exist (or has been taken down).
CollectionRef<CBaseCollection> HoldGlobalCollection(int number);

// Makes a collection named by `guid` with `*manager`, or with a new manager (returned in
// `*manager`, whose first reference the caller then holds) when none is given; the collection
// holds a reference of its own.
void CreateGlobalCollection(CBaseCollection** collection, CLiveObjectManager** manager, const char* guid);
// Switches the collection off, empties it with one notice, retires it, lets go of the manager's
// reference (when given; the manager goes with the last object it manages) and nulls both
// pointers. Nothing for a collection that does not exist.
void DestroyGlobalCollection(CBaseCollection** collection, CLiveObjectManager** manager);

// False, changing nothing, when the global collections exist already.
bool CreateGlobalCollections();
void DestroyGlobalCollections();
