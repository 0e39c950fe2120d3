#pragma once
// A store product as the scripts receive it: the store's own record, handed over unchanged (identifier,
// store-specific identifier, type, price metadata, receipt and transaction identifier).
#include <memory>

#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/services/store.h"

namespace Managers {

class Product : public engine::Asset {
public:
    explicit Product(engine::services::StoreProduct product) : engine::Asset(product.id), data(std::move(product)) {}
    static void Describe(engine::ClassBuilder<Product>& c);

    engine::services::StoreProduct data;
};

}  // namespace Managers
