// The model lists that the AI settings offer: fetched from the address the
// user typed (after the routed host's key check), parsed into models with
// their reasoning efforts, grouped by provider.
import { fetch, type HttpResponse } from '../platform/http';
import { aiAuthHeaders, bearerHeader, isOpenRouter, modelsUrl, OPENROUTER_KEY_URL } from './endpoints';
import { AI_CONNECT_TIMEOUT_MS, AI_IDLE_TIMEOUT_MS, aiFailure } from './chatClient';
import { isObject } from './isObject';

export interface ModelReasoning {
  /** Effort ids the model accepts; null when it does not say. */
  efforts: string[] | null;
  /** True when reasoning cannot be turned off. */
  mandatory: boolean;
}

export interface AiModel {
  id: string;
  name: string;
  reasoning: ModelReasoning | null;
}

export const REASONING_EFFORTS: readonly { id: string; label: string }[] = [
  { id: 'max', label: '최대' },
  { id: 'xhigh', label: '매우 높음' },
  { id: 'high', label: '높음' },
  { id: 'medium', label: '보통' },
  { id: 'low', label: '낮음' },
  { id: 'minimal', label: '최소' },
  { id: 'none', label: '끔' },
];

/** Offered when a reasoning model names no efforts. */
export const DEFAULT_EFFORTS: readonly string[] = ['xhigh', 'high', 'medium', 'low', 'minimal'];

export const WRONG_KEY = 'API 키가 올바르지 않습니다';
const LIST_FAILED = '모델 목록 조회 실패';

const nonEmptyText = (value: unknown): value is string => typeof value === 'string' && value !== '';

export function parseModelReasoning(entry: Record<string, unknown>): ModelReasoning | null {
  const reasoning = entry.reasoning;
  if (!isObject(reasoning)) return null;
  const efforts = Array.isArray(reasoning.supported_efforts)
    ? reasoning.supported_efforts.filter((effort): effort is string => typeof effort === 'string')
    : null;
  return { efforts, mandatory: reasoning.mandatory === true };
}

/** The entries of `json.data` that have an id; anything else is an empty list. */
export function parseModelList(json: unknown): AiModel[] {
  if (!isObject(json) || !Array.isArray(json.data)) return [];
  return json.data.filter(isObject).flatMap((entry) => {
    if (!nonEmptyText(entry.id)) return [];
    const name = [entry.name, entry.display_name].find(nonEmptyText) ?? entry.id;
    return [{ id: entry.id, name, reasoning: parseModelReasoning(entry) }];
  });
}

/** The efforts to offer for a model, in the table's order, then the ones the table does not know. */
export function effortOptions(model: Pick<AiModel, 'reasoning'>): { id: string; label: string }[] {
  if (!model.reasoning) return [];
  const efforts = model.reasoning.efforts ?? DEFAULT_EFFORTS;
  const known = REASONING_EFFORTS.filter(
    (effort) => efforts.includes(effort.id) && !(effort.id === 'none' && model.reasoning!.mandatory),
  );
  const unknown = efforts
    .filter((id) => !REASONING_EFFORTS.some((effort) => effort.id === id))
    .map((id) => ({ id, label: id }));
  return [...known, ...unknown];
}

/** "openai" of "openai/gpt-4o"; empty when the id names no provider. */
export function providerOf(id: string): string {
  const slash = id.indexOf('/');
  return slash > 0 ? id.slice(0, slash) : '';
}

/** One group per provider, labelled after its first model's name ("OpenAI: GPT-4o" → "OpenAI"), sorted by label. */
export function providerGroups(models: readonly AiModel[]): { id: string; label: string }[] {
  const groups = new Map<string, string>();
  for (const model of models) {
    const provider = providerOf(model.id);
    if (provider === '' || groups.has(provider)) continue;
    const colon = model.name.indexOf(':');
    groups.set(provider, colon > 0 ? model.name.slice(0, colon).trim() : provider);
  }
  const collator = new Intl.Collator('en', { sensitivity: 'base' });
  return [...groups].map(([id, label]) => ({ id, label })).sort((a, b) => collator.compare(a.label, b.label));
}

export function modelsOfProvider(models: readonly AiModel[], provider: string): AiModel[] {
  return models.filter((model) => model.id.startsWith(`${provider}/`));
}

function discard(response: HttpResponse): void {
  response.body?.cancel().catch(() => undefined);
}

/** The models at `address` (a models address); never an empty list. */
export async function fetchModels(address: string, key: string): Promise<AiModel[]> {
  const response = await fetch(address, {
    headers: aiAuthHeaders(address, key),
    connectTimeout: AI_CONNECT_TIMEOUT_MS,
    idleTimeout: AI_IDLE_TIMEOUT_MS,
  });
  if (!response.ok) {
    discard(response);
    throw new Error(response.status === 401 ? WRONG_KEY : `${LIST_FAILED} (HTTP ${response.status})`);
  }
  let json: unknown = null;
  try {
    json = JSON.parse(await response.text());
  } catch {
    // An unreadable list offers no models.
  }
  const models = parseModelList(json);
  if (models.length === 0) throw new Error('사용 가능한 모델이 없습니다');
  return models;
}

/**
 * The models offered at the address the user typed. On the routed host a key
 * is checked first, and the models the key may use are preferred to all. A
 * failure of the connection is told without the address.
 */
export async function listModels(baseAddress: string, key: string): Promise<AiModel[]> {
  try {
    return await listModelsAt(baseAddress, key);
  } catch (error) {
    throw aiFailure(error);
  }
}

async function listModelsAt(baseAddress: string, key: string): Promise<AiModel[]> {
  const address = modelsUrl(baseAddress);
  if (address === '') throw new Error('URL을 입력해주세요');
  if (!isOpenRouter(address) || key.trim() === '') return fetchModels(address, key);

  const check = await fetch(OPENROUTER_KEY_URL, {
    headers: bearerHeader(key),
    connectTimeout: AI_CONNECT_TIMEOUT_MS,
    idleTimeout: AI_IDLE_TIMEOUT_MS,
  });
  discard(check);
  if (check.status === 401 || check.status === 403) throw new Error(WRONG_KEY);
  try {
    return await fetchModels(`${address}/user`, key);
  } catch (error) {
    if (error instanceof Error && error.message.startsWith(LIST_FAILED)) return fetchModels(address, key);
    throw error;
  }
}
