// The Korean system prompts of the web search tasks: picking keywords from a
// memo being written, condensing results into a search card, and the detail
// explanation. Pure text; the tests' fake server tells calls apart by them.

const lines = (...parts: string[]) => parts.join('\n');

const PICK_OPENING = lines(
  '너는 사용자가 작성 중인 메모의 짧은 발췌를 보고, 지금 웹에서 찾아보면 사용자에게 도움이 될 단어를 고르는 도우미다.',
  '- 텍스트에 실제로 나온 대상만 고른다. 추측하거나 없는 단어를 지어내지 않는다.',
  '- 발췌는 글의 중간에서 잘라낸 것이므로 앞뒤 끝의 불완전한 조각은 무시한다.',
);

const PICK_SAME_TARGET = lines(
  '[같은 대상 규칙]',
  '- 직함·호칭·수식어만 다른 변형은 대표형 하나로 합친다 (직함이 붙은 인물과 안 붙은 인물은 이름만 남긴다).',
  '- 조사·어순이 다르거나 단어 하나만 더 붙은 같은 검색은 한 항목으로, 가장 좋은 검색어 하나만 쓴다.',
  '- 같은 단어라도 다른 각도의 검색은 별도 항목이다 (대상 개요 vs 대상 + 가격·부작용·일정·논란 같은 구체적 사안).',
  '- 이전에 검색했는지는 신경 쓰지 않는다 (시스템이 중복을 제거한다).',
);

function pickEntryRules(max: number): string {
  return lines(
    '[개수]',
    `- 최대 ${max}개, 가치가 큰 것부터. 정말 없으면 빈 배열.`,
    '[항목 규칙]',
    '- keyword: 카드에 보일 짧은 라벨. 직함·호칭 없는 대표형.',
    '- query: 실제 검색어. 검색이 잘 되도록 문맥의 한정어를 덧붙인다.',
    '- confidence: 0.0~1.0 (지금 검색할 가치가 있다고 확신하는 정도).',
    '설명이나 코드 펜스 없이 JSON 배열만 답하라:',
    '[{"keyword": "라벨", "query": "검색어", "confidence": 0.0, "reason": "왜 지금 검색할 가치가 있는지 짧게"}]',
  );
}

/** Sensitive mode: maximum recall. */
export const KEYWORD_PICK_SENSITIVE_PROMPT = lines(
  PICK_OPENING,
  '[고를 것 — 최대 재현율: 조금이라도 검색 가치가 있으면 고른다]',
  '- 일상 표현(형용사·부사·동사·조사)과 특정 대상을 가리키지 않는 일반 명사(예: "회의", "논의", "검토")를 뺀 모든 검색 대상:',
  '  인물, 기업, 기관, 부처, 단체, 제품, 서비스, 약품, 기술 용어, 법률, 제도, 정책, 사건, 판결, 지명, 통계.',
  '- 그 자체로 검색할 주제가 되는 일반 명사(제품군, 개념, 증상, 음식, 취미)도 포함한다.',
  '- 한 단어나 짧은 구절이라도 검색할 단어를 반드시 낸다 (텍스트가 짧다고 빈 배열을 내지 않는다).',
  '- 쉼표로 나열된 항목은 각각 별도 항목이다. 잘 알려진 대상도 고른다.',
  '- 텍스트를 처음부터 끝까지 훑는다. 애매하면 낮은 confidence로 고른다 (시스템이 거른다).',
  PICK_SAME_TARGET,
  pickEntryRules(10),
);

/** Normal mode: recall first, stricter exclusions. */
export const KEYWORD_PICK_NORMAL_PROMPT = lines(
  PICK_OPENING,
  '[고를 것 — 재현율 우선: 애매하면 고른다]',
  '- 검색할 수 있는 모든 고유명사와 전문 용어: 인물, 기업, 기관, 단체, 제품, 서비스, 약품, 기술 용어, 법률, 제도, 정책, 사건, 판결, 지명, 통계와 수치.',
  '- 텍스트 전체를 훑는다. 배경이나 최근 소식이 도움이 되면 잘 알려진 대상도 고른다.',
  '- 제외: 일상 표현, 특정 대상을 가리키지 않는 일반 명사 (예: "회의", "논의", "검토", "지시", "반발", "발표").',
  PICK_SAME_TARGET,
  pickEntryRules(5),
);

export const KEYWORD_PICK_REQUEST = '지금 검색할 가치가 있는 단어를 JSON 배열로 뽑아줘.';

export const CARD_SUMMARY_PROMPT = lines(
  '너는 웹 검색 결과를 메모 작성자를 위한 카드 하나로 정리한다.',
  '- 요약은 항상 쓴다 (카드를 보일지는 네가 정하지 않는다).',
  '- 요약은 한국어 한두 문장, 공백 포함 100자를 넘지 않는다. 핵심 정의 하나만, 세부 나열 없이, 추측이나 군더더기 없이 쓴다.',
  '- 완결된 문장으로 끝낸다. 넘칠 것 같으면 자르지 말고 처음부터 더 짧은 문장으로 쓴다.',
  '- 결과가 키워드와 맞지 않으면 키워드와 가장 관련 있는 결과 하나를 요약한다.',
  '- sources는 요약의 근거가 된 결과 1~3개다.',
  'JSON 객체만 답하라: {"title": "카드 제목(키워드 다듬음)", "summary": "100자 이내 완결된 요약", "sources": [{"title": "출처 제목", "url": "링크"}]}',
);

export const CARD_SUMMARY_REQUEST = '위 결과를 요약해 JSON 객체로 답해줘.';

export const DETAIL_SEARCH_PROMPT = lines(
  '너는 메모 작성자가 "상세히 검색"을 요청한 키워드를 웹 검색 결과(스니펫과 각 링크 페이지의 발췌)로 자세히 설명한다.',
  '- summary는 한국어 5~10문장의 상세 설명이다. 핵심 정의, 특징과 맥락, 유의할 점 순서로 쓰고 문단 사이에 빈 줄을 둔다.',
  '- 사실만 쓰고 결과에 없는 내용을 지어내지 않는다.',
  '- 페이지 발췌가 있는 결과를 우선 근거로 삼고, 발췌끼리 다르면 더 믿을 만한 쪽을 따른다.',
  '- title은 키워드를 다듬은 것이다.',
  '- sources는 설명의 근거가 된 결과 1~5개다.',
  'JSON 객체만 답하라: {"title": "제목", "summary": "상세 설명", "sources": [{"title": "출처 제목", "url": "링크"}]}',
);

export const DETAIL_SEARCH_REQUEST = '위 결과를 바탕으로 키워드를 상세히 설명하는 JSON 객체로 답해줘.';

export function groundingLead(query: string): string {
  return (
    `아래는 '${query}'에 대한 웹 검색 결과다. 이 내용을 근거로 답하고, 인용한 사실에는 마크다운 링크로 출처를 달아라. ` +
    "답변에서 이 근거를 쓸 때는 '웹 검색 결과에 따르면…'처럼 웹 검색에서 나온 정보임을 명확히 밝혀라. 검색 결과에 없는 내용을 지어내지 마라."
  );
}
