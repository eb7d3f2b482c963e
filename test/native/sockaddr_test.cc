// Socket address values (parsing, ordering, matching, subnets) and block
// lists consulted from several threads.
#include "vorn_sockaddr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "vorn_sockaddr-inl.h"

namespace {

using vorn::SocketAddress;
using vorn::SocketAddressBlockList;
using Result = SocketAddress::CompareResult;

constexpr int v4 = AF_INET;
constexpr int v6 = AF_INET6;

std::shared_ptr<SocketAddress> Addr(int family, const char* text,
                                    uint32_t port = 0) {
  auto addr = std::make_shared<SocketAddress>();
  EXPECT_TRUE(SocketAddress::New(family, text, port, addr.get())) << text;
  return addr;
}

TEST(SocketAddressTest, ParsesOnlyTextsOfTheChosenFamily) {
  struct Case {
    int family;
    const char* text;
    bool parses;
  };
  const Case cases[] = {
      {v4, "10.0.0.1", true},      {v4, "255.255.255.255", true},
      {v4, "256.0.0.1", false},    {v4, "::1", false},
      {v4, "", false},             {v4, "localhost", false},
      {v6, "::1", true},           {v6, "::ffff:10.0.0.1", true},
      {v6, "fe80::1%lo", true},    {v6, "10.0.0.1", false},
      {v6, "1::2::3", false},      {v6, "gggg::1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SocketAddress addr;
    EXPECT_EQ(SocketAddress::New(c.family, c.text, 80, &addr), c.parses);
    if (c.parses) {
      EXPECT_EQ(addr.family(), c.family);
      EXPECT_EQ(addr.port(), 80);
      EXPECT_EQ(addr.length(), c.family == v4 ? 16u : 28u);
    }
  }
  // Without a family, IPv4 is tried first and IPv6 second.
  SocketAddress any;
  ASSERT_TRUE(SocketAddress::New("::2", 1, &any));
  EXPECT_EQ(any.family(), v6);
  ASSERT_TRUE(SocketAddress::New("1.2.3.4", 1, &any));
  EXPECT_EQ(any.family(), v4);
  EXPECT_FALSE(SocketAddress::New("nope", 1, &any));
}

TEST(SocketAddressTest, TextPortAndFlowLabel) {
  // The scope suffix is parsed but not part of the address text.
  EXPECT_EQ(Addr(v6, "fe80::1%lo")->address(), "fe80::1");
  EXPECT_EQ(Addr(v6, "::ffff:10.0.0.1")->address(), "::ffff:10.0.0.1");
  EXPECT_EQ(Addr(v4, "10.0.0.1", 65535)->port(), 65535);
  // Only the low 16 bits of a port are kept.
  EXPECT_EQ(Addr(v4, "10.0.0.1", 65536 + 7)->port(), 7);

  auto six = Addr(v6, "::1");
  six->set_flow_label(SocketAddress::kLabelMask);
  EXPECT_EQ(six->flow_label(), SocketAddress::kLabelMask);
  auto four = Addr(v4, "10.0.0.1");
  four->set_flow_label(12);
  EXPECT_EQ(four->flow_label(), 0u);
}

TEST(SocketAddressTest, CompareMatchAndEquality) {
  struct Case {
    int af;
    const char* a;
    int bf;
    const char* b;
    Result order;
    bool match;
  };
  const Case cases[] = {
      {v4, "10.0.0.1", v4, "10.0.0.1", Result::SAME, true},
      {v4, "10.0.0.1", v4, "10.0.0.2", Result::LESS_THAN, false},
      {v4, "10.0.1.0", v4, "10.0.0.255", Result::GREATER_THAN, false},
      {v4, "9.255.255.255", v4, "10.0.0.0", Result::LESS_THAN, false},
      {v6, "::ffff:10.0.0.1", v4, "10.0.0.1", Result::SAME, true},
      {v4, "10.0.0.1", v6, "::ffff:10.0.0.1", Result::SAME, true},
      {v4, "10.0.0.2", v6, "::ffff:10.0.0.1", Result::GREATER_THAN, false},
      {v6, "::1", v4, "10.0.0.1", Result::NOT_COMPARABLE, false},
      {v4, "0.0.0.1", v6, "::1", Result::NOT_COMPARABLE, false},
      {v6, "::1", v6, "::2", Result::LESS_THAN, false},
      {v6, "ff00::", v6, "fe00::ffff", Result::GREATER_THAN, false},
      {v6, "2001:db8::1", v6, "2001:db8::1", Result::SAME, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = Addr(c.af, c.a);
    auto b = Addr(c.bf, c.b);
    EXPECT_EQ(a->compare(*b), c.order);
    EXPECT_EQ(a->is_match(*b), c.match);
  }

  // An address that could not be read compares and matches with nothing.
  SocketAddress unknown;
  EXPECT_EQ(unknown.compare(*Addr(v4, "10.0.0.1")), Result::NOT_COMPARABLE);
  EXPECT_FALSE(unknown.is_match(*Addr(v4, "10.0.0.1")));
  EXPECT_FALSE(Addr(v4, "10.0.0.1")->is_in_network(unknown, 0));

  // Ports matter to equality and hashing, not to matching or order.
  auto a = Addr(v4, "10.0.0.1", 1);
  auto b = Addr(v4, "10.0.0.1", 2);
  EXPECT_TRUE(a->is_match(*b));
  EXPECT_EQ(a->compare(*b), Result::SAME);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*a, *Addr(v4, "10.0.0.1", 1));
  std::unordered_set<SocketAddress, SocketAddress::Hash> set{*a, *b,
                                                             *Addr(v6, "::1")};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_EQ(set.count(*Addr(v4, "10.0.0.1", 2)), 1u);
  EXPECT_EQ(set.count(*Addr(v6, "::1", 5)), 0u);
}

TEST(SocketAddressTest, IsInNetwork) {
  struct Case {
    int af;
    const char* addr;
    int nf;
    const char* net;
    int prefix;
    bool inside;
  };
  const Case cases[] = {
      {v4, "10.1.2.3", v4, "10.0.0.0", 8, true},
      {v4, "11.1.2.3", v4, "10.0.0.0", 8, false},
      {v4, "10.0.0.1", v4, "10.0.0.1", 32, true},
      {v4, "10.0.0.2", v4, "10.0.0.1", 32, false},
      {v4, "192.168.255.1", v4, "192.168.0.0", 16, true},
      {v4, "10.0.0.129", v4, "10.0.0.128", 25, true},
      {v4, "10.0.0.127", v4, "10.0.0.128", 25, false},
      {v4, "200.1.1.1", v4, "10.0.0.0", 0, true},
      // IPv4 against IPv6 networks goes through the mapped form.
      {v4, "10.0.0.1", v6, "::ffff:10.0.0.1", 128, true},
      {v4, "10.0.0.1", v6, "::ffff:10.0.0.0", 120, true},
      {v4, "10.0.1.1", v6, "::ffff:10.0.0.0", 120, false},
      {v4, "10.0.0.1", v6, "::ffff:0:0", 96, true},
      {v4, "10.0.0.1", v6, "::", 96, false},
      {v4, "10.0.0.1", v6, "2001:db8::", 0, true},
      // IPv6 against IPv4 networks only when mapped.
      {v6, "::ffff:10.0.0.1", v4, "10.0.0.1", 32, true},
      {v6, "::ffff:10.9.0.1", v4, "10.0.0.0", 8, true},
      {v6, "::ffff:11.0.0.1", v4, "10.0.0.0", 8, false},
      {v6, "::1", v4, "0.0.0.0", 0, false},
      // IPv6 networks, whole and partial bytes.
      {v6, "2001:db8::1", v6, "2001:db8::", 32, true},
      {v6, "2001:db9::1", v6, "2001:db8::", 32, false},
      {v6, "2001:db8:8000::", v6, "2001:db8:8000::", 33, true},
      {v6, "2001:db8:7fff::", v6, "2001:db8:8000::", 33, false},
      {v6, "::1", v6, "::1", 128, true},
      {v6, "::2", v6, "::1", 128, false},
      {v6, "ffff::1", v6, "::", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.addr) + " in " + c.net + "/" +
                 std::to_string(c.prefix));
    EXPECT_EQ(Addr(c.af, c.addr)->is_in_network(*Addr(c.nf, c.net), c.prefix),
              c.inside);
  }
}

TEST(SocketAddressTest, FromSockNameAndPeerNameOfTcpHandles) {
  uv_loop_t loop;
  ASSERT_EQ(uv_loop_init(&loop), 0);
  uv_tcp_t tcp;
  ASSERT_EQ(uv_tcp_init(&loop, &tcp), 0);
  // Unbound and unconnected: neither name can be read.
  EXPECT_EQ(SocketAddress::FromPeerName(tcp).family(), 0);

  sockaddr_in any;
  ASSERT_EQ(uv_ip4_addr("127.0.0.1", 0, &any), 0);
  ASSERT_EQ(uv_tcp_bind(&tcp, reinterpret_cast<sockaddr*>(&any), 0), 0);
  SocketAddress local = SocketAddress::FromSockName(tcp);
  EXPECT_EQ(local.family(), v4);
  EXPECT_EQ(local.address(), "127.0.0.1");
  EXPECT_GT(local.port(), 0);
  EXPECT_EQ(SocketAddress::FromPeerName(tcp).family(), 0);

  uv_close(reinterpret_cast<uv_handle_t*>(&tcp), nullptr);
  uv_run(&loop, UV_RUN_DEFAULT);
  EXPECT_EQ(uv_loop_close(&loop), 0);
}

TEST(SocketAddressBlockListTest, RulesMatchAndListNewestFirst) {
  SocketAddressBlockList list;
  EXPECT_FALSE(list.Apply(Addr(v4, "10.0.0.1")));
  EXPECT_TRUE(list.RuleTexts().empty());

  list.AddSocketAddress(Addr(v4, "10.0.0.1"));
  list.AddSocketAddressMask(Addr(v4, "192.168.0.0"), 16);
  list.AddSocketAddressRange(Addr(v4, "172.16.0.1"), Addr(v4, "172.16.0.10"));
  list.AddSocketAddress(Addr(v6, "::ffff:10.0.0.7"));
  list.AddSocketAddressMask(Addr(v6, "2001:db8::"), 32);
  EXPECT_EQ(list.RuleTexts(), (std::vector<std::string>{
                                  "Subnet: IPv6 2001:db8::/32",
                                  "Address: IPv6 ::ffff:10.0.0.7",
                                  "Range: IPv4 172.16.0.1-172.16.0.10",
                                  "Subnet: IPv4 192.168.0.0/16",
                                  "Address: IPv4 10.0.0.1",
                              }));

  struct Case {
    int family;
    const char* addr;
    bool blocked;
  };
  const Case cases[] = {
      {v4, "10.0.0.1", true},          {v6, "::ffff:10.0.0.1", true},
      {v4, "10.0.0.7", true},          {v4, "10.0.0.2", false},
      {v4, "192.168.3.4", true},       {v4, "192.169.0.0", false},
      {v4, "172.16.0.1", true},        {v4, "172.16.0.5", true},
      {v4, "172.16.0.10", true},       {v4, "172.16.0.11", false},
      {v6, "::ffff:172.16.0.3", true}, {v6, "2001:db8:1::5", true},
      {v6, "2001:db9::", false},       {v6, "::1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addr);
    EXPECT_EQ(list.Apply(Addr(c.family, c.addr, 443)), c.blocked);
  }
}

TEST(SocketAddressBlockListTest, RangesSubnetsAndRemoval) {
  SocketAddressBlockList list;
  // Ends of different families block nothing.
  list.AddSocketAddressRange(Addr(v4, "10.0.0.1"), Addr(v6, "::5"));
  EXPECT_FALSE(list.Apply(Addr(v4, "10.0.0.1")));
  EXPECT_FALSE(list.Apply(Addr(v6, "::1")));
  // A range with equal ends blocks exactly that address.
  list.AddSocketAddressRange(Addr(v4, "10.0.0.3"), Addr(v4, "10.0.0.3"));
  EXPECT_TRUE(list.Apply(Addr(v4, "10.0.0.3")));
  EXPECT_FALSE(list.Apply(Addr(v4, "10.0.0.4")));

  // An IPv6 subnet with prefix 0 blocks every IPv4 address as well.
  SocketAddressBlockList all;
  all.AddSocketAddressMask(Addr(v6, "::"), 0);
  EXPECT_TRUE(all.Apply(Addr(v4, "1.2.3.4")));
  EXPECT_TRUE(all.Apply(Addr(v6, "ffff::")));

  // Removal goes by the whole address, port included.
  SocketAddressBlockList single;
  single.AddSocketAddress(Addr(v4, "10.0.0.1", 80));
  single.RemoveSocketAddress(Addr(v4, "10.0.0.1", 81));
  EXPECT_TRUE(single.Apply(Addr(v4, "10.0.0.1")));
  single.RemoveSocketAddress(Addr(v4, "10.0.0.1", 80));
  EXPECT_FALSE(single.Apply(Addr(v4, "10.0.0.1")));
  EXPECT_TRUE(single.RuleTexts().empty());
}

TEST(SocketAddressBlockListTest, ParentIsConsultedAndListedFirst) {
  auto parent = std::make_shared<SocketAddressBlockList>();
  parent->AddSocketAddress(Addr(v4, "1.1.1.1"));
  SocketAddressBlockList child(parent);
  child.AddSocketAddress(Addr(v4, "2.2.2.2"));
  EXPECT_TRUE(child.Apply(Addr(v4, "1.1.1.1")));
  EXPECT_TRUE(child.Apply(Addr(v4, "2.2.2.2")));
  EXPECT_FALSE(parent->Apply(Addr(v4, "2.2.2.2")));
  EXPECT_EQ(child.RuleTexts(),
            (std::vector<std::string>{"Address: IPv4 1.1.1.1",
                                      "Address: IPv4 2.2.2.2"}));
}

TEST(SocketAddressBlockListTest, TwoThreadsAddAndCheckAtOnce) {
  auto list = std::make_shared<SocketAddressBlockList>();
  constexpr int kPerThread = 200;
  std::atomic<int> wrong{0};
  auto worker = [&](int second_byte) {
    for (int i = 0; i < kPerThread; i++) {
      const std::string text = "10." + std::to_string(second_byte) + "." +
                               std::to_string(i / 256) + "." +
                               std::to_string(i % 256);
      auto addr = Addr(v4, text.c_str());
      list->AddSocketAddress(addr);
      if (!list->Apply(addr)) wrong++;
      (void)list->RuleTexts();
    }
  };
  std::thread a(worker, 1);
  std::thread b(worker, 2);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(list->RuleTexts().size(), 2u * kPerThread);
  EXPECT_TRUE(list->Apply(Addr(v4, "10.2.0.199")));
  EXPECT_FALSE(list->Apply(Addr(v4, "10.3.0.0")));
}

}  // namespace
