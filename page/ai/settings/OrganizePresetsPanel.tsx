// The organiser's default instruction (read-only) and the user's own
// instructions, which the card editor offers from its organise button.
import { Pencil, Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { dataApi } from '../../data/dataApi';
import { askConfirm } from '../../shell/confirm';
import { useSavedMark } from '../../shell/useSavedMark';
import { ORGANIZE_PROMPT } from '../promptTexts';
import { usePanelAction, useSettingsOnOpen } from './panelHooks';
import { newPresetId, parseOrganizePresets, serializeOrganizePresets, type OrganizePreset } from '../prompts';

/** The preset being written: a new one (id null) or an existing one. */
interface PresetForm {
  id: string | null;
  title: string;
  instruction: string;
}

export function OrganizePresetsPanel() {
  const [presets, setPresets] = useState<OrganizePreset[]>([]);
  const [form, setForm] = useState<PresetForm | null>(null);
  const writing = usePanelAction();
  const [saved, showSaved] = useSavedMark();

  useSettingsOnOpen((settings) => setPresets(parseOrganizePresets(settings.organize_presets)));

  const write = (next: OrganizePreset[]) =>
    writing.run(async () => {
      await dataApi.updateAppSettings({ organize_presets: serializeOrganizePresets(next) });
      setPresets(next);
    });

  const saveForm = async () => {
    if (!form) return;
    const entry = { title: form.title.trim(), instruction: form.instruction.trim() };
    const next =
      form.id === null
        ? [...presets, { id: newPresetId(), ...entry }]
        : presets.map((preset) => (preset.id === form.id ? { ...preset, ...entry } : preset));
    if (await write(next)) {
      setForm(null);
      showSaved();
    }
  };

  const remove = async (preset: OrganizePreset) => {
    if (!(await askConfirm(`요약지침 "${preset.title}"을(를) 삭제할까요?`))) return;
    if (form?.id === preset.id) setForm(null);
    await write(presets.filter((entry) => entry.id !== preset.id));
  };

  const formView = form && (
    <div className="organize-preset-form">
      <label className="settings-field">
        <span>제목</span>
        <input
          autoFocus
          name="preset-title"
          value={form.title}
          placeholder="예: 3줄 요약"
          onChange={(event) => setForm({ ...form, title: event.target.value })}
        />
      </label>
      <label className="settings-field">
        <span>지침</span>
        <textarea
          name="preset-instruction"
          rows={5}
          value={form.instruction}
          placeholder="예: 핵심만 3줄 이내의 목록으로 요약해라"
          onChange={(event) => setForm({ ...form, instruction: event.target.value })}
        />
      </label>
      <div className="settings-actions">
        <button type="button" onClick={() => setForm(null)}>
          취소
        </button>
        <button
          type="button"
          className="settings-save"
          disabled={form.title.trim() === '' || form.instruction.trim() === ''}
          onClick={saveForm}
        >
          저장
        </button>
      </div>
    </div>
  );

  return (
    <div className="organize-presets-panel">
      <h3 className="settings-group-title">기본 지침</h3>
      <p className="web-access-meta">메모 편집 창의 AI 정리(✨)가 기본으로 사용하는 지침입니다 — 수정할 수 없습니다</p>
      <pre className="organize-default-prompt">{ORGANIZE_PROMPT}</pre>
      <h3 className="settings-group-title">커스텀 지침</h3>
      <p className="web-access-meta">지침을 추가하면 AI 정리(✨) 버튼을 눌렀을 때 사용할 지침을 고르는 메뉴가 표시됩니다</p>
      {presets.length === 0 && form?.id !== null && <p className="web-access-meta">추가된 지침이 없습니다</p>}
      {presets.map((preset) =>
        form?.id === preset.id ? (
          <div key={preset.id} className="organize-preset-editing">
            {formView}
            <button type="button" title="지침 삭제" onClick={() => remove(preset)}>
              <Trash2 size={14} />
            </button>
          </div>
        ) : (
          <div key={preset.id} className="organize-preset-row">
            <span className="organize-preset-title">{preset.title}</span>
            <span className="organize-preset-instruction">{preset.instruction.replace(/\s+/g, ' ')}</span>
            <button
              type="button"
              title="지침 수정"
              onClick={() => setForm({ id: preset.id, title: preset.title, instruction: preset.instruction })}
            >
              <Pencil size={14} />
            </button>
            <button type="button" title="지침 삭제" onClick={() => remove(preset)}>
              <Trash2 size={14} />
            </button>
          </div>
        ),
      )}
      {form?.id === null && formView}
      {writing.error && <p className="web-access-error">{writing.error}</p>}
      {saved && <span className="settings-saved">저장됨</span>}
      {!form && (
        <button type="button" className="organize-preset-add" onClick={() => setForm({ id: null, title: '', instruction: '' })}>
          <Plus size={14} /> 추가
        </button>
      )}
    </div>
  );
}
