// A small event-sourcing store written in the style of a modern TypeScript
// library: generics, decorators, abstract classes, overloads, private
// fields, async generators, namespaces and re-exports.
import { EventEmitter } from 'node:events';
import type { Clock } from './clock';
import * as fs from 'node:fs';

export type EventId = string & { readonly __brand: 'EventId' };

export enum Severity {
  Info = 'info',
  Warning = 'warning',
}

export interface DomainEvent<T = unknown> {
  readonly id: EventId;
  readonly type: string;
  readonly payload: T;
  at(): Date;
}

export interface Repository<T extends { id: string }> extends Iterable<T> {
  find(id: string): Promise<T | undefined>;
  save(item: T): Promise<void>;
}

function Sealed(constructor: Function) {
  Object.seal(constructor);
}

function Logged(label: string) {
  return function (target: object, key: string, descriptor: PropertyDescriptor) {
    const original = descriptor.value;
    descriptor.value = function (...args: unknown[]) {
      console.log(label, key);
      return original.apply(this, args);
    };
  };
}

export abstract class Aggregate<E extends DomainEvent> {
  #pending: E[] = [];
  protected version = 0;

  protected abstract apply(event: E): void;

  protected record(event: E): void {
    this.apply(event);
    this.#pending.push(event);
  }

  get pending(): readonly E[] {
    return this.#pending;
  }

  static isAggregate(value: unknown): value is Aggregate<DomainEvent> {
    return value instanceof Aggregate;
  }
}

@Sealed
export class Account extends Aggregate<DomainEvent<number>> implements Iterable<number> {
  private balance = 0;

  constructor(private readonly owner: string) {
    super();
  }

  protected apply(event: DomainEvent<number>): void {
    this.balance += event.payload;
  }

  @Logged('deposit')
  deposit(amount: number): void {
    this.record(makeEvent('deposit', amount));
  }

  *[Symbol.iterator](): Iterator<number> {
    yield this.balance;
  }

  async *history(limit = 10): AsyncGenerator<number> {
    for (let i = 0; i < limit; i++) yield i;
  }

  onChange = (listener: (value: number) => void): void => {
    listener(this.balance);
  };
}

export function makeEvent<T>(type: string, payload: T): DomainEvent<T> {
  return { id: newId(), type, payload, at: () => new Date() };
}

export function parse(text: string): number;
export function parse(text: string, radix: number): number;
export function parse(text: string, radix = 10): number {
  return Number.parseInt(text, radix);
}

const newId = (): EventId => Math.random().toString(36) as EventId;

export const snapshot = async <T>(repo: Repository<{ id: string }>, id: string): Promise<T | undefined> => {
  const found = await repo.find(id);
  return found as T | undefined;
};

export class MemoryRepository<T extends { id: string }> implements Repository<T> {
  private readonly items = new Map<string, T>();

  async find(id: string): Promise<T | undefined> {
    return this.items.get(id);
  }

  async save(item: T): Promise<void> {
    this.items.set(item.id, item);
  }

  [Symbol.iterator](): Iterator<T> {
    return this.items.values();
  }

  persist(path: string): void {
    fs.writeFileSync(path, JSON.stringify([...this.items.values()]));
  }
}

export class EventBus extends EventEmitter {
  publish<E extends DomainEvent>(event: E): boolean {
    return this.emit(event.type, event);
  }
}

export namespace Projections {
  export function total(events: DomainEvent<number>[]): number {
    return events.reduce((sum, e) => sum + e.payload, 0);
  }

  export class Ledger {
    entries: number[] = [];
    add(value: number) {
      this.entries.push(value);
    }
  }
}

export class AccountState {
  owner = '';
  balance = 0;
}

export const config = {
  retries: 3,
  backoff(attempt: number): number {
    return attempt * 100;
  },
} satisfies Record<string, unknown>;

export default Account;
export { Severity as Level };
export * from './clock';
