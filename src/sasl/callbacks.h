// What every callback of the SASL library needs.
#pragma once

#include <sasl/sasl.h>

#include <string>

namespace drovane::sasl {

// The library keeps all callbacks under one type. Only a cast through this one draws no warning.
using AnyFunction = void (*)();

// `Signature` is the library's type for the callback `id`.
template <typename Signature>
sasl_callback_t callback_entry(unsigned long id, Signature* function, void* context) {
  return {id, reinterpret_cast<int (*)()>(reinterpret_cast<AnyFunction>(function)), context};
}

template <typename Signature>
Signature* function_of(const sasl_callback_t& entry) {
  return reinterpret_cast<Signature*>(reinterpret_cast<AnyFunction>(entry.proc));
}

inline constexpr sasl_callback_t kListEnd = {SASL_CB_LIST_END, nullptr, nullptr};

// Null when the connection does not have the property yet.
template <typename T>
const T* connection_property(sasl_conn_t* conn, int property) {
  const void* value = nullptr;
  return sasl_getprop(conn, property, &value) == SASL_OK ? static_cast<const T*>(value) : nullptr;
}

struct saslldap_conn_ctx;

// Null for a connection that no store has made.
saslldap_conn_ctx* context_of(sasl_conn_t* conn);

// The flags of sasl_seterror(). The library looks only at SASL_NOLOG.
enum ErrorKind : unsigned {
  kDenial = 0,  // the library logs it
  kFault = SASL_NOLOG | 2,
  kMiss = SASL_NOLOG | 4,
};

inline void record_error(sasl_conn_t* conn, ErrorKind kind, const std::string& text) {
  sasl_seterror(conn, kind, "%s", text.c_str());
}

}  // namespace drovane::sasl
