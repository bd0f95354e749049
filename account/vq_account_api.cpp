#include "account/vq_account_api.h"

#include "account/vq_account_network.h"

namespace VQ::AccountSystem {

std::string VQAccountApi::GetErrorStrings(int errorCode, std::string_view errorMsg) {
  if (errorCode == static_cast<int>(ResultCode::Exception)) return "服务器数据异常";
  if (errorMsg == "notype") return "暂时不支持当前的登录方式";
  if (errorMsg == "codeerror") return "验证码已失效，请重新获取";
  if (errorMsg == "checkerror" || errorMsg == "idcheckerror" || errorMsg == "iderror")
    return "身份信息认证失败";
  if (errorMsg == "novqid" || errorMsg == "nouser") return "当前的登录帐号已失效，请重新登录";
  if (errorMsg == "norealnameid") return "身份认证信息异常";
  if (errorMsg == "alisenderror") return "获取验证码失败，请稍后再试";
  return "";
}

}  // namespace VQ::AccountSystem
