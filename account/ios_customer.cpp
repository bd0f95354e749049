/*
 * Passes analytics events, device queries and purchase requests on to private static entry points.
 * Each CountlyRecordEvent overload picks the entry point whose parameters fit its arguments, and
 * those with a segmentation first turn it into JSON text. The object holds no state of its own;
 * INSTANCE takes it from the runtime's services.
 */
#include "account/ios_customer.h"

#include <nlohmann/json.hpp>

#include "engine/base/runtime.h"

IOSCustomer* IOSCustomer::INSTANCE() { return &engine::Runtime::Get().Service<IOSCustomer>(); }

// No segmentation and an empty one both give {}. The ordered JSON type keeps the pairs in
// iteration order, and bytes that are not UTF-8 are replaced, where the default handler would make
// dump throw.
std::string IOSCustomer::SegmentationJson(const std::optional<Segmentation>& segmentation) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (segmentation)
    for (const auto& [key, value] : *segmentation) j[key] = value;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void IOSCustomer::InitCountly(const std::string& serverUrl, const std::string& appKey,
                              const std::string& deviceID) {
  _InitCountly(serverUrl, appKey, deviceID);
}

void IOSCustomer::CountlyRecordEvent(const std::string& eventKey, int count) {
  _CountlyRecordEvent1(eventKey, count);
}

void IOSCustomer::CountlyRecordEvent(const std::string& eventKey, int count, double sum) {
  _CountlyRecordEvent3(eventKey, count, sum);
}

void IOSCustomer::CountlyRecordEvent(const std::string& eventKey, int count,
                                     const std::optional<Segmentation>& segmentation) {
  // The entry point takes the JSON before the count, unlike this overload's own order.
  _CountlyRecordEvent2(eventKey, SegmentationJson(segmentation), count);
}

void IOSCustomer::CountlyRecordEvent(const std::string& eventKey, int count,
                                     const std::optional<Segmentation>& segmentation, double sum) {
  _CountlyRecordEvent4(eventKey, SegmentationJson(segmentation), count, sum);
}

void IOSCustomer::CountlySetEventQueneSize(int size) { _CountlySetEventQueneSize(size); }
std::string IOSCustomer::GetDeviceID() { return _GetDeviceID(); }
std::string IOSCustomer::GetCountryCode() { return _GetCountryCode(); }
std::string IOSCustomer::GetNetOperatorName() { return _GetNetOperator(); }
void IOSCustomer::IAPRequestProduct(const std::string& jsonSkus) { _IAPRequestProduct(jsonSkus); }
void IOSCustomer::IAPSendPayRequest(const std::string& sku) { _IAPSendPayRequest(sku); }
