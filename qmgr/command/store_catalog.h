// The catalog of the commands over a queue manager's store, in the
// process that owns it. Every call expects the store's mutex held: a
// command runs whole under it, as the MQI calls do.
#pragma once

#include "command/catalog.h"
#include "core/store.h"

#include <memory>

namespace pelkqm::command {

class StoreCatalog : public Catalog {
 public:
  explicit StoreCatalog(std::shared_ptr<Store> s) : S_(std::move(s)) {}
  std::vector<std::string> QueueNames() override;
  bool FindQueue(const std::string &name, QueueDefinition &def) override;
  QueueStatus Status(const QueueDefinition &def) override;
  MQLONG CreateQueue(const QueueDefinition &def, bool replace, std::string &detail) override;
  MQLONG ChangeQueue(const QueueDefinition &def, std::string &detail) override;
  MQLONG DeleteQueue(const QueueDefinition &def, std::string &detail) override;
  MQLONG ClearQueue(const QueueDefinition &def, std::string &detail) override;
  QmgrAttributes Qmgr() override;
  MQLONG ChangeQmgr(const QmgrAttributes &attrs, std::string &detail) override;
  QmgrStatus QmgrState() override;
  std::vector<ConnectionInfo> Connections() override;
  std::vector<TopicInfo> Topics() override;
  MQLONG PutTopic(const TopicInfo &t, std::string &detail) override;
  MQLONG RemoveTopic(const std::string &name, std::string &detail) override;
  std::vector<SubscriptionInfo> Subscriptions() override;
  MQLONG CreateSubscription(const SubscriptionInfo &s, std::string &detail) override;
  MQLONG RemoveSubscription(const std::string &name, std::string &detail) override;
  std::vector<std::string> RetainedTopics() override;
  std::string Now() override;
  std::map<std::string, std::string> DefinitionRows(const std::string &prefix) override;
  MQLONG WriteDefinitionRow(const std::string &key, const std::string &text, std::string &detail) override;

 private:
  std::shared_ptr<Store> S_;
};

// The definition as the commands see it, and back onto a stored row.
QueueDefinition DefinitionOf(const QueueRow &row);
void ApplyDefinition(const QueueDefinition &def, QueueRow &row);

}  // namespace pelkqm::command
