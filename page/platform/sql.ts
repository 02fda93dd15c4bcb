// The shell's SQL facility as the page uses it: a database loaded by URL
// ("sqlite:corvik-note.db", a file in the application data folder) and its
// statements, run one at a time in the order of the calls, and the semantic
// index's two reads that the shell runs beside the database.
//
// A long value goes to the shell in slices ("plugin:sql|stage") before the
// call that binds it: the shell's window thread parses every bridge message
// whole, and one of megabytes held it for hundreds of milliseconds (a memo
// of 9 MiB: 390 ms), while a slice takes it a few. Calls made while a call
// stages wait behind it on the page, so that calls still reach the shell,
// which runs them in the order they come, in the order they were made.
import { toBase64 } from '../text/bytes';
import { slicesOf, TextInParts } from '../text/textParts';
import { invoke, type InvokeArgs } from './ipc';

// Calls sent and not answered yet, and who waits for there being none.
let callsInFlight = 0;
let noneInFlight: { promise: Promise<void>; resolve: () => void } | null = null;

/** Texts in parts, and strings longer than this in UTF-16 code units, are staged in slices of at most this length. */
export const STAGE_SLICE_CHARS = 128 * 1024;

/** Slices of one value sent before the answer of the first of them is awaited. */
const SLICES_IN_FLIGHT = 2;

// Settles once the call staging now has sent its own message; null while none stages.
let staging: Promise<void> | null = null;
let lastStaged = 0;

const isStaged = (value: unknown) => value instanceof TextInParts || (typeof value === 'string' && value.length > STAGE_SLICE_CHARS);

/** Sends the value to the shell in slices, under a number of its own, and answers how a statement names it. */
async function stageValue(db: string, value: string | TextInParts): Promise<{ staged: number }> {
  const staged = ++lastStaged;
  const parts = typeof value === 'string' ? [value] : value.parts;
  const sent: Promise<unknown>[] = [];
  let start = true;
  try {
    for (const part of parts) {
      for (const text of slicesOf(part, STAGE_SLICE_CHARS)) {
        if (sent.length >= SLICES_IN_FLIGHT) await sent.shift();
        sent.push(invoke('plugin:sql|stage', { db, value: staged, text, start }));
        start = false;
      }
    }
    await Promise.all(sent);
  } catch (error) {
    // A refused slice (the shell's cap on staged values) refuses the ones still in flight too.
    await Promise.allSettled(sent);
    throw error;
  }
  return { staged };
}

/** The value lists with each long value staged and named by its number instead; a value given twice is staged once. */
async function stageLongValues(db: string, lists: readonly (readonly unknown[])[]): Promise<unknown[][]> {
  const named = new Map<unknown, { staged: number }>();
  const out: unknown[][] = [];
  for (const list of lists) {
    const values: unknown[] = [];
    for (const value of list) {
      if (isStaged(value)) {
        let name = named.get(value);
        if (!name) named.set(value, (name = await stageValue(db, value as string | TextInParts)));
        values.push(name);
      } else values.push(value);
    }
    out.push(values);
  }
  return out;
}

/**
 * Sends the call in its turn: at once, unless a call stages; else once the
 * calls made before it have gone and, when `stages`, its own long values
 * are staged (`makeArgs`).
 */
function sendInTurn<T>(command: string, makeArgs: () => InvokeArgs | Promise<InvokeArgs>, stages: boolean): Promise<T> {
  if (staging === null && !stages) return invoke<T>(command, makeArgs() as InvokeArgs);
  const before = staging;
  let sent!: () => void;
  const turn = new Promise<void>((resolve) => (sent = resolve));
  staging = turn;
  return (async () => {
    try {
      await before;
      return invoke<T>(command, await makeArgs());
    } finally {
      sent();
      if (staging === turn) staging = null;
    }
  })();
}

async function call<T>(command: string, makeArgs: () => InvokeArgs | Promise<InvokeArgs>, stages = false): Promise<T> {
  callsInFlight++;
  try {
    return await sendInTurn<T>(command, makeArgs, stages);
  } finally {
    if (--callsInFlight === 0 && noneInFlight) {
      noneInFlight.resolve();
      noneInFlight = null;
    }
  }
}

/**
 * Resolves once no call of the page to the SQL facility has waited for its
 * answer for a whole task: a caller that takes an answer and sends its next
 * call at once is not idle. Work that can wait, such as filling an index in
 * slices, sends its next slice then, so that it never queues ahead of the
 * calls of a view.
 */
export async function sqlIdle(): Promise<void> {
  for (;;) {
    if (callsInFlight > 0) {
      if (!noneInFlight) {
        let resolve!: () => void;
        const promise = new Promise<void>((done) => (resolve = done));
        noneInFlight = { promise, resolve };
      }
      await noneInFlight.promise;
    }
    await new Promise((next) => setTimeout(next, 0));
    if (callsInFlight === 0) return;
  }
}

/** What a changing statement reports. */
export interface QueryResult {
  /** Rows inserted, changed or deleted by the statement. */
  rowsAffected: number;
  /** Row id of the last insert on the connection; null when there was none. */
  lastInsertId: number | null;
}

/** A statement of a batch that failed: SQLite's message. */
export interface BatchFailure {
  error: string;
}

/** The statement of a group that failed: SQLite's message and its place in the group. */
export interface GroupFailure extends BatchFailure {
  at: number;
}

/** An item whose stored vectors are near a query, with its best rounded score. */
export interface NearItem {
  item_id: number;
  score: number;
}

/** What the semantic index must catch up on, both lists by item id. */
export interface StaleItems {
  /** Items whose folder name, title and content no longer hash to their `item_rag_index` row, or that have none. */
  changed: number[];
  /** `item_rag_index` rows whose item is gone. */
  gone: number[];
}

/** One statement of a batch: its text and the values bound to its "?" parameters. */
export interface Statement {
  query: string;
  values: unknown[];
}

/**
 * A loaded database. Values bind to the statement's "?" parameters in order:
 * null, numbers (whole numbers as INTEGER), strings and texts in parts (as
 * TEXT), and booleans as 1/0. Failures reject with SQLite's own message
 * text (a string).
 */
export class Database {
  /** The URL the database was loaded with. */
  readonly path: string;

  private constructor(path: string) {
    this.path = path;
  }

  /** Opens the database (once per URL; later loads share the connection). */
  static async load(path: string): Promise<Database> {
    const loaded = await call<string>('plugin:sql|load', () => ({ db: path }));
    return new Database(loaded);
  }

  /** Runs a statement; rows it returns (PRAGMA, RETURNING) are dropped. */
  execute(query: string, bindValues: unknown[] = []): Promise<QueryResult> {
    return this.send<QueryResult>('plugin:sql|execute', [bindValues], ([values]) => ({ db: this.path, query, values }));
  }

  /**
   * Runs the statements in one call, in order, each committing by itself
   * exactly as if it had been sent alone (no transaction joins them); answers
   * what each reported. The first failure rejects with its message: the
   * statements before it stay done, those after it do not run.
   */
  async batch(statements: Statement[]): Promise<QueryResult[]> {
    const answers = await this.runGroups([statements]);
    const failure = answers.find((answer) => answer !== null && 'error' in answer) as BatchFailure | undefined;
    if (failure) throw failure.error;
    return answers as QueryResult[];
  }

  /**
   * Runs groups of statements in one call, each statement committing by
   * itself. A failure skips the rest of its group only; the other groups go
   * on. Answers per group null when all of it ran, else the failure: the
   * statements of the group before `at` are done, the rest did not run.
   */
  async batchGroups(groups: Statement[][]): Promise<(GroupFailure | null)[]> {
    const answers = await this.runGroups(groups);
    const failures: (GroupFailure | null)[] = groups.map(() => null);
    let position = 0;
    groups.forEach((group, index) => {
      answers.slice(position, position + group.length).forEach((answer, at) => {
        if (answer !== null && 'error' in answer) failures[index] ??= { error: answer.error, at };
      });
      position += group.length;
    });
    return failures;
  }

  private async runGroups(groups: Statement[][]): Promise<(QueryResult | BatchFailure | null)[]> {
    const statements = groups.flatMap((group, index) => group.map(({ query, values }) => ({ query, values, group: index })));
    if (statements.length === 0) return [];
    return this.send(
      'plugin:sql|batch',
      statements.map((statement) => statement.values),
      (lists) => ({ db: this.path, statements: statements.map((statement, at) => ({ ...statement, values: lists[at] })) }),
    );
  }

  /** Sends a call that binds the value lists, the long values among them staged first. */
  private send<T>(command: string, lists: readonly (readonly unknown[])[], argsOf: (lists: readonly (readonly unknown[])[]) => InvokeArgs): Promise<T> {
    if (!lists.some((list) => list.some(isStaged))) return call<T>(command, () => argsOf(lists));
    return call<T>(command, async () => argsOf(await stageLongValues(this.path, lists)), true);
  }

  /** Runs a query; answers its rows as objects keyed by column name or alias. */
  select<T>(query: string, bindValues: unknown[] = []): Promise<T> {
    return this.send<T>('plugin:sql|select', [bindValues], ([values]) => ({ db: this.path, query, values }));
  }

  /**
   * The semantic index's search, run by the shell beside the database: over
   * every row of `item_embeddings`, each chunk's cosine with `vector`
   * rounded to 4 decimal places, each item keeping its best; the items of at
   * least `minScore` that still exist, best first (equal scores in the order
   * of their first stored chunk), at most `limit`.
   */
  nearestItems(vector: readonly number[], limit: number, minScore: number): Promise<NearItem[]> {
    // The doubles themselves, not their decimal text.
    const bytes = new DataView(new ArrayBuffer(vector.length * 8));
    vector.forEach((value, index) => bytes.setFloat64(index * 8, value, true));
    const vectorBase64 = toBase64(new Uint8Array(bytes.buffer));
    return call<NearItem[]>('plugin:sql|semantic_nearest', () => ({ db: this.path, vectorBase64, limit, minScore }));
  }

  /**
   * The items the semantic index must embed again or drop: their content
   * hash is SHA-256 of the folder name, "\n", the title, "\n" and the
   * content, as `itemContentHash` makes it.
   */
  staleItems(): Promise<StaleItems> {
    return call<StaleItems>('plugin:sql|semantic_stale', () => ({ db: this.path }));
  }

  /** Closes this database's connection. */
  close(): Promise<boolean> {
    return call<boolean>('plugin:sql|close', () => ({ db: this.path }));
  }
}
