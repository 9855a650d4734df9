// Other clients' answers as the network core hands them to the client-response handler: an
// album list and a file list of one contact, wrapped with the request they answer, and the
// contact himself.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/arg_list.h"
#include "core/live_collection.h"
#include "database/db_library_test_support.h"
#include "database/db_tables.h"
#include "messages/peermsg_album.h"
#include "messages/peermsg_chat.h"
#include "messages/peermsg_envelope.h"

namespace peeranswers {

inline void DeleteMessage(std::intptr_t value) {
    delete reinterpret_cast<peermsg::Message*>(value);
}

// The contact who answers, as the contacts collection holds him (his machine is how his
// answers are told his).
inline void AddContactOf(CBaseCollection* contacts, const std::string& peer, const std::string& machine) {
    auto* contact = new CLiveContactObject(GuidKey::FromText(peer));
    auto* row = new CT_ContactBaseInfo;
    row->CB_UserGUI.SetValue(peer);
    row->CB_Machine.SetValue(machine);
    contact->SetData(row);
    contacts->AddObject(contact);
}

// The request a response answers, when the test gives none: for a file list, of its album.
inline std::unique_ptr<peermsg::Request> RequestFor(const peermsg::Response& response) {
    auto request = std::make_unique<peermsg::Request>();
    if (response.GetAlbumInfoListResponse)
        request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
    if (response.GetAlbumFileInfoListResponse) {
        request->GetAlbumFileInfoList = std::make_unique<peermsg::GetAlbumFileInfoList>();
        request->GetAlbumFileInfoList->AlbumGUID = response.GetAlbumFileInfoListResponse->AlbumGUID;
    }
    if (response.InformPeerTypeResponse)
        request->InformPeerType = std::make_unique<peermsg::InformPeerType>();
    if (response.GetOnlineStatusResponse)
        request->GetOnlineStatus = std::make_unique<peermsg::GetOnlineStatus>();
    return request;
}

// [0, peer, request, reply, verification]: the list the network core fires for an answer.
inline ArgListRef Answer(const std::string& peer, std::unique_ptr<peermsg::Response> response,
                         int verification, std::unique_ptr<peermsg::Request> request = nullptr) {
    if (!request) request = RequestFor(*response);
    auto* req = new peermsg::Message;
    req->request = std::move(request);
    auto* reply = new peermsg::Message;
    reply->response = std::move(response);
    ArgListRef list(new ArgList);
    list->Push(static_cast<std::intptr_t>(0));
    list->PushOwnedText(peer);
    list->PushOwned(reinterpret_cast<std::intptr_t>(req), &DeleteMessage);
    list->PushOwned(reinterpret_cast<std::intptr_t>(reply), &DeleteMessage);
    list->Push(static_cast<std::intptr_t>(verification));
    return list;
}

// Albums 0xA0 + n named "Album <n>", each with its rating and modified date.
inline std::unique_ptr<peermsg::Response> Albums(
    std::vector<std::tuple<unsigned, const char*, const char*>> albums) {
    auto response = std::make_unique<peermsg::Response>();
    response->GetAlbumInfoListResponse = std::make_unique<peermsg::GetAlbumInfoListResponse>();
    for (const auto& [n, rating, date] : albums) {
        peermsg::AlbumInfo info;
        info.AlbumGUID = dbtest::TestGuid(0xA0 + n);
        info.Name = "Album " + std::to_string(n);
        info.Rating = rating;
        info.Type = "0010";
        info.ModifiedDate = date;
        response->GetAlbumInfoListResponse->AlbumInfo.push_back(std::move(info));
    }
    return response;
}

// An album's file list: pictures 0xF0 + n, named "p<n>.jpg", of 100 + n bytes.
inline std::unique_ptr<peermsg::Response> Files(const std::string& album, std::vector<unsigned> numbers) {
    auto response = std::make_unique<peermsg::Response>();
    response->GetAlbumFileInfoListResponse = std::make_unique<peermsg::GetAlbumFileInfoListResponse>();
    response->GetAlbumFileInfoListResponse->AlbumGUID = album;
    for (unsigned n : numbers) {
        peermsg::FileInfo info;
        info.FileGUID = dbtest::TestGuid(0xF0 + n);
        info.Name = "p" + std::to_string(n) + ".jpg";
        info.Size = 100 + static_cast<int>(n);
        response->GetAlbumFileInfoListResponse->FileInfo.push_back(std::move(info));
    }
    return response;
}

}  // namespace peeranswers
