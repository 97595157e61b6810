extends CharacterBody2D
class_name Player

signal health_changed(value)
signal died

const SPEED := 300.0
@export var max_health: int = 100
var health := max_health

func _ready() -> void:
	health = max_health
	$AnimatedSprite2D.play("idle")

func _physics_process(delta: float) -> void:
	var direction := Input.get_axis("move_left", "move_right")
	velocity.x = direction * SPEED
	move_and_slide()
	_update_animation(direction)

func _update_animation(direction: float) -> void:
	if direction == 0:
		$AnimatedSprite2D.play("idle")
	else:
		$AnimatedSprite2D.play("run")

func take_damage(amount: int) -> void:
	health = max(health - amount, 0)
	health_changed.emit(health)
	if health == 0:
		die()

func die() -> void:
	died.emit()
	queue_free()

class Inventory:
	var items: Array = []

	func add(item) -> void:
		items.append(item)
		_sort()

	func _sort() -> void:
		items.sort()

func test_take_damage():
	take_damage(10)
	assert(health == max_health - 10)
