// The root of the form layer's objects: a component owns the components
// created with it as their owner and destroys them, last created first.
#pragma once
#include <vector>

namespace forms {

class TObject {
public:
    virtual ~TObject() = default;
};

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    // A free integer for the program's own use; 0 until set.
    int Tag = 0;

protected:
    // Destroys the owned components now (a form does this before its window goes).
    void DestroyComponents();

private:
    void Remove(TComponent* c);
    TComponent* owner_;
    std::vector<TComponent*> owned_;
};

}  // namespace forms
