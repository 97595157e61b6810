// The Solidity walker through the dispatcher: contracts and their bases,
// state variables, constants, events, modifiers, using-for and calls.
#include <gtest/gtest.h>

#include "parsed_lines.h"

namespace holvek::parser {
namespace {

using walker_lines::parsed_edges;
using walker_lines::parsed_lines;

// Feeds Solidity sources to the dispatcher and compares the result with rendered lines, nodes
// first and edges after them, without the File node. One large contract covers the kinds of
// members and edges together; the later tests take a using directive outside a contract, very deep
// nesting, an empty source, and the return types of fallback functions. Since whole lists are
// compared in the first test, a change in the order of records fails it as well.
TEST(SolidityWalker, ContractsMembersAndEdges) {
  // The path starts every qualified name below, so it is kept in one variable for the table.
  const std::string f = "c/Token.sol";
  auto lines = parsed_lines(f,
                            "pragma solidity ^0.8.0;\n"
                            "import \"./Token.sol\";\n"
                            "import {A} from './Lib.sol';\n"
                            "uint256 constant LIMIT = 5;\n"
                            "interface IERC20 {\n"
                            "    function totalSupply() external view returns (uint256);\n"
                            "}\n"
                            "contract Token is ERC20, Ownable {\n"
                            "    using SafeMath for uint256;\n"
                            "    uint256 public constant MAX = 10;\n"
                            "    address owner;\n"
                            "    event Transfer(address from, address to, uint256 amount);\n"
                            "    struct Order { uint256 id; }\n"
                            "    modifier onlyOwner() { require(msg.sender == owner); _; }\n"
                            "    constructor() { init(); }\n"
                            "    receive() external payable {}\n"
                            "    function transfer(address to, uint256 amount) public onlyOwner returns (bool) {\n"
                            "        emit Transfer(msg.sender, to, amount);\n"
                            "        payable(msg.sender).transfer(uint256(amount));\n"
                            "        return true;\n"
                            "    }\n"
                            "    function init() internal {}\n"
                            "}\n");
  // Constants and state variables are recorded as Function nodes with their type in the return
  // slot; solidity_kind tells them apart, and mutability is null for a plain variable like owner.
  // Order is named Token.Order but contained by the file, while functions, events and modifiers
  // are contained by the contract. A modifier on a function's header counts as a call, and so does
  // an emit. The init call resolves although init is defined later, whereas require has no
  // definition in the file and stays a bare name. The conversions payable(...) and uint256(...)
  // give no call.
  std::vector<std::string> want = {
      R"(Function LIMIT -> uint256 {"solidity_kind":"constant"} @4-4)",
      R"(Class IERC20 {"is_abstract":true,"is_contract":true,"type_role":"interface"} @5-7)",
      "Function totalSupply in IERC20 -> returns (uint256) @6-6",
      R"(Class Token {"type_role":"class"} @8-23)",
      R"(Function MAX in Token -> uint256 [public] {"mutability":"constant","solidity_kind":"state_variable"} @10-10)",
      R"(Function owner in Token -> address {"mutability":null,"solidity_kind":"state_variable"} @11-11)",
      "Function Transfer in Token @12-12",
      R"(Class Order in Token {"type_role":"struct"} @13-13)",
      "Function onlyOwner in Token @14-14",
      "Function constructor in Token @15-15",
      "Function receive in Token @16-16",
      "Function transfer in Token (address to, uint256 amount) -> returns (bool) @17-21",
      "Function init in Token @22-22",
      "IMPORTS_FROM " + f + " -> ./Token.sol @2",
      "IMPORTS_FROM " + f + " -> ./Lib.sol @3",
      "CONTAINS " + f + " -> " + f + "::LIMIT @4",
      "CONTAINS " + f + " -> " + f + "::IERC20 @5",
      "CONTAINS " + f + "::IERC20 -> " + f + "::IERC20.totalSupply @6",
      "CONTAINS " + f + " -> " + f + "::Token @8",
      "INHERITS " + f + "::Token -> ERC20 @8 " + R"({"relationship_role":"extends","syntax_source":"contract_declaration"})",
      "INHERITS " + f + "::Token -> Ownable @8 " + R"({"relationship_role":"extends","syntax_source":"contract_declaration"})",
      "DEPENDS_ON " + f + "::Token -> SafeMath @9",
      "CONTAINS " + f + "::Token -> " + f + "::Token.MAX @10",
      "CONTAINS " + f + "::Token -> " + f + "::Token.owner @11",
      "CONTAINS " + f + "::Token -> " + f + "::Token.Transfer @12",
      "CONTAINS " + f + " -> " + f + "::Token.Order @13",
      "CONTAINS " + f + "::Token -> " + f + "::Token.onlyOwner @14",
      "CALLS " + f + "::Token.onlyOwner -> require @14",
      "CONTAINS " + f + "::Token -> " + f + "::Token.constructor @15",
      "CALLS " + f + "::Token.constructor -> " + f + "::Token.init @15",
      "CONTAINS " + f + "::Token -> " + f + "::Token.receive @16",
      "CONTAINS " + f + "::Token -> " + f + "::Token.transfer @17",
      "CALLS " + f + "::Token.transfer -> " + f + "::Token.onlyOwner @17",
      "CALLS " + f + "::Token.transfer -> " + f + "::Token.Transfer @18",
      "CALLS " + f + "::Token.transfer -> " + f + "::Token.transfer @19",
      "CONTAINS " + f + "::Token -> " + f + "::Token.init @22",
  };
  EXPECT_EQ(lines, want);
}

TEST(SolidityWalker, FileLevelFormsDeepNestingAndJunk) {
  // With no contract around the directive, the file itself is the source of the edge. The target
  // stays the bare name L even though the library is defined in the same file.
  EXPECT_EQ(parsed_edges("u.sol", "using L for uint;\nlibrary L { function f() internal { g(); } }\n",
                         EdgeKind::DependsOn),
            (std::vector<std::string>{"DEPENDS_ON u.sol -> L @1"}));
  const int depth = 100000;
  // The call sits below 100,000 parentheses, so its edge appears only if the parse and the walk
  // reach the innermost expression without running out of stack.
  std::string src = "contract C { function f() public { uint x = " + std::string(depth, '(') + "g()" +
                    std::string(depth, ')') + "; } }\n";
  EXPECT_EQ(parsed_edges("d.sol", src, EdgeKind::Calls), (std::vector<std::string>{"CALLS d.sol::C.f -> g @1"}));
  ParserCache cache;
  // An empty source is still a file of the repository: it keeps its File node and has nothing
  // else.
  ParseResult r = parse_file(cache, std::nullopt, "bad.sol", "");
  EXPECT_EQ(r.nodes.size(), 1u);
  EXPECT_TRUE(r.edges.empty());
}

// A fallback's parameters after `returns` are its return type, spelled as a
// function's; the grammar gives them no node of their own.
TEST(SolidityWalker, FallbackReturnParametersAreItsReturnType) {
  // Each member is written alone into a contract P, and node is the full line expected for it.
  struct Case {
    const char* member;
    const char* node;
  };
  // Without a returns clause the arrow part is missing, and empty parentheses leave out the
  // parameters, as in "Function fallback in P @2-2". The last case is an ordinary function and
  // fixes the spelling that the fallbacks must share.
  const Case cases[] = {
      {"fallback(bytes calldata) external returns (bytes memory) {}",
       "Function fallback in P (bytes calldata) -> returns (bytes memory) @2-2"},
      {"fallback(bytes calldata input) external payable returns (bytes memory output, uint256 n) {}",
       "Function fallback in P (bytes calldata input) -> returns (bytes memory output, uint256 n) @2-2"},
      {"fallback() external payable {}", "Function fallback in P @2-2"},
      {"fallback(bytes calldata data) external {}", "Function fallback in P (bytes calldata data) @2-2"},
      {"function f(uint256 a) public returns (uint256 b, bool c) {}",
       "Function f in P (uint256 a) -> returns (uint256 b, bool c) @2-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    auto lines = parsed_lines("P.sol", std::string("contract P {\n    ") + c.member + "\n}\n");
    // lines[0] is the contract and lines[1] its member. The ASSERT stops the test before index 1
    // is read from a list that is too short.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], c.node);
  }
}

}  // namespace
}  // namespace holvek::parser
