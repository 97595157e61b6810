module Geometry

using LinearAlgebra
import Base: show

export Point, Circle, area, distance

abstract type Shape end

struct Point <: Shape
    x::Float64
    y::Float64
end

struct Circle <: Shape
    center::Point
    radius::Float64
end

@enum Unit meters feet

translate(p::Point, dx, dy) = Point(p.x + dx, p.y + dy)

distance(a::Point, b::Point) = norm([a.x - b.x, a.y - b.y])

function area(c::Circle)
    return pi * c.radius^2
end

function Base.show(io::IO, p::Point)
    print(io, "Point(", p.x, ", ", p.y, ")")
end

function load_points(path::AbstractString)
    points = Point[]
    for line in readlines(path)
        fields = split(line, ',')
        push!(points, Point(parse(Float64, fields[1]), parse(Float64, fields[2])))
    end
    return points
end

function centroid(points)
    function mean(values)
        sum(values) / length(values)
    end
    Point(mean([p.x for p in points]), mean([p.y for p in points]))
end

macro checked(expr)
    return esc(expr)
end

end
