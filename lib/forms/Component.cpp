#include "Component.h"

#include <algorithm>

namespace forms {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) owner_->owned_.push_back(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (owner_) owner_->Remove(this);
}

void TComponent::DestroyComponents() {
    while (!owned_.empty()) delete owned_.back();  // each one removes itself
}

void TComponent::Remove(TComponent* c) { owned_.erase(std::remove(owned_.begin(), owned_.end(), c), owned_.end()); }

}  // namespace forms
