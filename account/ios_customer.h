#pragma once
// The iOS counterpart of AndroidCustomer. This build has no iOS native part: the native entry
// points are empty and the operations answer fixed values. One instance per runtime.
#include <optional>
#include <string>

#include "account/android_customer.h"

class IOSCustomer {
 public:
  static IOSCustomer* INSTANCE();

  void InitCountly(const std::string& serverUrl, const std::string& appKey, const std::string& deviceID);
  void CountlyRecordEvent(const std::string& eventKey, int count);
  void CountlyRecordEvent(const std::string& eventKey, int count, double sum);
  void CountlyRecordEvent(const std::string& eventKey, int count,
                          const std::optional<Segmentation>& segmentation);
  void CountlyRecordEvent(const std::string& eventKey, int count,
                          const std::optional<Segmentation>& segmentation, double sum);
  void CountlySetEventQueneSize(int size);
  std::string GetDeviceID();         // ""
  std::string GetCountryCode();      // "CN"
  std::string GetNetOperatorName();  // ""
  void IAPRequestProduct(const std::string& jsonSkus);
  void IAPSendPayRequest(const std::string& sku);

  // The segmentation as the native side takes it: a JSON object of the pairs ("{}" for none).
  static std::string SegmentationJson(const std::optional<Segmentation>& segmentation);

 private:
  // The native entry points; empty in this build.
  static void _InitCountly(const std::string&, const std::string&, const std::string&) {}
  static void _CountlyRecordEvent1(const std::string&, int) {}
  static void _CountlyRecordEvent2(const std::string&, const std::string&, int) {}
  static void _CountlyRecordEvent3(const std::string&, int, double) {}
  static void _CountlyRecordEvent4(const std::string&, const std::string&, int, double) {}
  static void _CountlySetEventQueneSize(int) {}
  static std::string _GetDeviceID() { return ""; }
  static std::string _GetCountryCode() { return "CN"; }
  static std::string _GetNetOperator() { return ""; }
  static void _IAPRequestProduct(const std::string&) {}
  static void _IAPSendPayRequest(const std::string&) {}
};
