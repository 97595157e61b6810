// SPDX-License-Identifier: MIT
pragma solidity ^0.8.20;

import "./IERC20.sol";
import {Ownable} from "./Ownable.sol";

uint256 constant FEE_BASIS = 10000;

error NotSeller(address caller);

type Price is uint256;

library SafeMath {
    function add(uint256 a, uint256 b) internal pure returns (uint256) {
        return a + b;
    }
}

contract Marketplace is Ownable {
    using SafeMath for uint256;

    enum Status { Open, Sold, Cancelled }

    struct Listing {
        address seller;
        uint256 price;
        Status status;
    }

    IERC20 public immutable token;
    uint256 public feeBps;
    mapping(uint256 => Listing) private listings;
    uint256 private nextId;

    event Listed(uint256 indexed id, address seller, uint256 price);
    event Sold(uint256 indexed id, address buyer);

    modifier onlySeller(uint256 id) {
        if (listings[id].seller != msg.sender) revert NotSeller(msg.sender);
        _;
    }

    constructor(IERC20 token_, uint256 feeBps_) {
        token = token_;
        feeBps = feeBps_;
    }

    function list(uint256 price) external returns (uint256 id) {
        id = nextId++;
        listings[id] = Listing(msg.sender, price, Status.Open);
        emit Listed(id, msg.sender, price);
    }

    function buy(uint256 id) external {
        Listing storage item = listings[id];
        require(item.status == Status.Open, "not open");
        uint256 fee = computeFee(item.price);
        token.transferFrom(msg.sender, item.seller, item.price.add(0) - fee);
        item.status = Status.Sold;
        emit Sold(id, msg.sender);
    }

    function cancel(uint256 id) external onlySeller(id) {
        listings[id].status = Status.Cancelled;
    }

    function computeFee(uint256 price) public view returns (uint256) {
        return (price * feeBps) / FEE_BASIS;
    }

    receive() external payable {}
    fallback() external payable {}
}
