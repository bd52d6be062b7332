// An account's dialog page drawn from the plug-in's template: each control
// absolutely placed at its pixel rectangle inside a box of the page's size
// (labels as text, group boxes as frames, edit boxes as inputs). Only the
// boxes the person edits are sent back, so that a value shown cleaned is
// never saved cleaned; a password is never sent to the page: its box is
// empty, with a placeholder when one is stored, and left empty it keeps it.
import { el } from './dom.js';

function place(node, control) {
  node.style.left = `${control.x}px`;
  node.style.top = `${control.y}px`;
  node.style.width = `${control.width}px`;
  node.style.height = `${control.height}px`;
}

export class PageForm {
  // page: the model's JSON (GET /api/accounts/:name/page/:kind).
  constructor(page) {
    this.page = page;
    this.edited = new Map(); // box id -> input
    this.node = el('div', 'page-form');
    this.node.style.width = `${page.width}px`;
    this.node.style.height = `${page.height}px`;
    this.node.style.fontSize = `${page.fontPixels}px`;
    this.node.style.lineHeight = `${page.lineHeightPixels}px`;
    let label = '';
    page.controls.forEach((control, index) => {
      const node = this.controlNode(control, label);
      label = control.kind === 'label' ? control.text : '';
      node.dataset.index = String(index);
      node.classList.add('form-control');
      place(node, control);
      this.node.append(node);
    });
  }

  controlNode(control, label) {
    if (control.kind === 'label') {
      const node = el('div', 'form-label', control.text);
      node.classList.toggle('wraps', control.flags.wraps);
      return node;
    }
    if (control.kind === 'groupbox') {
      const node = el('fieldset', 'form-group');
      node.append(el('legend', '', control.text));
      return node;
    }
    const input = el('input', 'form-edit');
    input.id = `form-box-${control.id}`;
    input.dataset.id = String(control.id);
    input.autocomplete = 'off';
    if (label) input.setAttribute('aria-label', label.replace(/:\s*$/, ''));
    if (control.kind === 'password') {
      input.type = 'password';
      input.autocomplete = 'new-password';
      input.placeholder = control.valueSet ? 'set (type to replace)' : '';
    } else {
      input.type = 'text';
      input.value = control.value || '';
    }
    if (control.flags.digitsOnly) {
      input.inputMode = 'numeric';
      input.pattern = '[0-9]*';
    }
    input.readOnly = control.flags.readOnly;
    input.addEventListener('input', () => {
      this.edited.set(control.id, input);
      this.clearProblem(input);
    });
    return input;
  }

  // Once drawn: a label wider than its place in this browser's font (the
  // template reckons with narrower ones) gets a smaller font, and its whole
  // text as a tooltip should it still not fit.
  fit() {
    for (const label of this.node.querySelectorAll('.form-label:not(.wraps)')) {
      let size = this.page.fontPixels;
      while (label.scrollWidth > label.clientWidth && size > 10) {
        size -= 0.5;
        label.style.fontSize = `${size}px`;
      }
      if (label.scrollWidth > label.clientWidth) label.title = label.textContent;
    }
  }

  // {id: text} of the boxes edited; an emptied password box keeps the password.
  values() {
    const values = {};
    for (const [id, input] of this.edited) {
      if (input.type === 'password' && input.value === '') continue;
      values[String(id)] = input.value;
    }
    return values;
  }

  // The server's refusals, one a field.
  showProblems(fields) {
    for (const field of fields) {
      const input = this.node.querySelector(`#form-box-${field.id}`);
      if (!input) continue;
      this.clearProblem(input);
      input.setAttribute('aria-invalid', 'true');
      const problem = el('div', 'form-problem', field.error);
      problem.dataset.for = String(field.id);
      problem.style.left = input.style.left;
      problem.style.top = `${input.offsetTop + input.offsetHeight}px`;
      this.node.append(problem);
    }
  }

  clearProblem(input) {
    input.removeAttribute('aria-invalid');
    const shown = this.node.querySelector(`.form-problem[data-for="${input.dataset.id}"]`);
    if (shown) shown.remove();
  }
}
