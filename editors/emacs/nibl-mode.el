;;; nibl-mode.el --- Major mode for Tetrabit assembly sources of nibl  -*- lexical-binding: t; -*-

;; Version: 0.2
;; Keywords: languages
;; Package-Requires: ((emacs "25.1"))

;;; Commentary:

;; nibl assembles programs for the Tetrabit, a small 4-bit computer.  This
;; mode highlights its sources, knows their ";" comments, sets
;; `compile-command' to run nibl on the file, and teaches `compile' to read
;; nibl's messages, "nibl: FILE: Line N: Message.", so that `next-error'
;; goes to each faulty line.  `nibl-listing' (C-c C-l) shows nibl's
;; listing of the buffer beside it, and `nibl-eglot-ensure' in
;; `nibl-mode-hook' starts nibl's language server through Eglot where it
;; is installed.
;;
;; A file ending in .nibl opens in this mode.  So does a file ending in
;; .asm that says "asmsyntax=nibl" in its first five lines, or whose
;; statements read like nibl: some nibl instructions and few lines that
;; nibl could not assemble.  Sources of other assemblers keep their mode.
;;
;; The words are those of nibl's own tables; a test of nibl checks that
;; this file knows each of them and no other.

;;; Code:

(defgroup nibl nil
  "Sources of nibl, the Tetrabit assembler."
  :group 'languages
  :prefix "nibl-")

(defface nibl-label '((t :inherit font-lock-function-name-face))
  "Face of a label where it is defined, at the start of a line.")
(defface nibl-instruction '((t :inherit font-lock-keyword-face))
  "Face of an instruction's mnemonic.")
(defface nibl-directive '((t :inherit font-lock-preprocessor-face))
  "Face of a directive.")
(defface nibl-subroutine '((t :inherit font-lock-constant-face))
  "Face of a subroutine name after cal.")
(defface nibl-refused '((t :inherit font-lock-warning-face))
  "Face of a subroutine name that nibl refuses after cal.")
(defface nibl-function '((t :inherit font-lock-builtin-face))
  "Face of hinibble and lonibble.")
(defface nibl-number '((t :inherit font-lock-constant-face))
  "Face of a number.")
(defface nibl-location '((t :inherit font-lock-variable-name-face))
  "Face of $, the address of the current line.")
(defface nibl-operator '((t :inherit font-lock-type-face))
  "Face of an arithmetic operator.")

(defconst nibl-instructions
  '("ka" "ao" "ch" "cy" "am" "ma" "m+" "m-"
    "tia" "aia" "tiy" "aiy" "cia" "ciy" "cal" "jump")
  "The mnemonics of the sixteen instructions, in the order of their codes.")

(defconst nibl-directives '("org" "equ" "dn" "ds" "end")
  "The directives.")

(defconst nibl-subroutines
  '("rsto" "setr" "rstr" "cmpl" "chng" "sift" "ends" "errs"
    "shts" "lons" "sund" "timr" "dspr" "dem-" "dem+")
  "The subroutine names that cal takes.")

(defconst nibl-refused-subroutines '("inpt")
  "The subroutine name that nibl refuses after cal.")

(defconst nibl-functions '("hinibble" "lonibble")
  "The functions of expressions.")

(defconst nibl--name-regexp "[A-Za-z_][A-Za-z0-9_+-]*"
  "A name: it runs on over \"+\" and \"-\", so m+ and x+1 are single names.")

(defun nibl--word (name list)
  "Non-nil when NAME is in LIST without regard to the case of A to Z."
  (member (downcase name) list))

(defun nibl--number-letter-p (name)
  "Non-nil when NAME is a single letter a to f: nibl reads it as a number."
  (string-match-p "\\`[a-fA-F]\\'" name))

(defun nibl--code-end ()
  "The end of the statement on this line: its comment or the line's end."
  (save-excursion
    (let ((eol (line-end-position)))
      (if (search-forward ";" eol t) (1- (point)) eol))))

(defun nibl--statement ()
  "Read the statement of the line at point.
Return a list (LABEL MNEMONIC KIND SUBROUTINE REFUSED OPERANDS END) of
positions: LABEL, MNEMONIC, SUBROUTINE and REFUSED are pairs (BEG . END)
or nil, KIND is `instruction' or `directive', OPERANDS is where the
operands begin and END where the statement ends.  Moves point."
  (beginning-of-line)
  (let ((case-fold-search nil)
        (end (nibl--code-end))
        label mnemonic kind subroutine refused)
    (skip-chars-forward " \t" end)
    (when (looking-at nibl--name-regexp)
      (let ((name (match-string 0)))
        (cond
         ((nibl--word name nibl-instructions) (setq kind 'instruction))
         ((nibl--word name nibl-directives) (setq kind 'directive))
         ((not (nibl--number-letter-p name))
          (setq label (cons (match-beginning 0)
                            (if (eq (char-after (match-end 0)) ?:)
                                (1+ (match-end 0))
                              (match-end 0))))
          (goto-char (cdr label))
          (skip-chars-forward " \t" end)
          (when (eq (char-after) ?:) (forward-char 1))
          (skip-chars-forward " \t" end)
          (when (looking-at nibl--name-regexp)
            (setq name (match-string 0))
            (cond ((nibl--word name nibl-instructions)
                   (setq kind 'instruction))
                  ((nibl--word name nibl-directives)
                   (setq kind 'directive))))))
        (when kind
          (setq mnemonic (cons (match-beginning 0) (match-end 0)))
          (goto-char (match-end 0))
          (when (string= (downcase name) "cal")
            (skip-chars-forward " \t" end)
            (when (looking-at nibl--name-regexp)
              (let ((pair (cons (match-beginning 0) (match-end 0))))
                (cond ((nibl--word (match-string 0) nibl-subroutines)
                       (setq subroutine pair))
                      ((nibl--word (match-string 0) nibl-refused-subroutines)
                       (setq refused pair))))
              (goto-char (match-end 0)))))))
    (list label mnemonic kind subroutine refused
          (if mnemonic (point) end) end)))

(defun nibl--match-statement (limit)
  "Font-lock matcher: the parts of the statement of the next line.
Sets group 1 to the label, 2 to an instruction, 3 to a directive, 4 to a
subroutine name and 5 to a refused one, and moves to the next line.
Searches no further than LIMIT."
  (unless (bolp) (forward-line 1))
  (when (< (point) limit)
    (let* ((bol (point))
           (statement (nibl--statement))
           (mnemonic (nth 1 statement))
           (kind (nth 2 statement))
           (groups (list (nth 0 statement)
                         (and (eq kind 'instruction) mnemonic)
                         (and (eq kind 'directive) mnemonic)
                         (nth 3 statement)
                         (nth 4 statement))))
      (goto-char bol)
      (set-match-data
       (apply #'append (list bol (line-end-position))
              (mapcar (lambda (pair) (list (car pair) (cdr pair))) groups)))
      (forward-line 1)
      t)))

(defvar-local nibl--line-cache nil
  "(TICK BOL . STATEMENT): the statement that `nibl--match-operand' last read.")

(defun nibl--line-statement ()
  "`nibl--statement' of the line at point, read once for all its words."
  (let ((tick (buffer-chars-modified-tick))
        (bol (line-beginning-position)))
    (if (and (eql (car nibl--line-cache) tick)
             (eql (cadr nibl--line-cache) bol))
        (cddr nibl--line-cache)
      (let ((statement (save-excursion (nibl--statement))))
        (setq nibl--line-cache (cons tick (cons bol statement)))
        statement))))

(defun nibl--match-operand (limit)
  "Font-lock matcher: the next word of an operand before LIMIT.
Sets group 1 to a number, 2 to hinibble or lonibble, 3 to $ and 4 to an
operator.  Other names, malformed numbers and other characters are
passed over."
  (let ((case-fold-search nil)
        group beg end)
    (while (and (not group) (< (point) limit))
      (let* ((here (point))
             (statement (nibl--line-statement))
             (operands (nth 5 statement))
             (code-end (min limit (nth 6 statement))))
        (goto-char (max here operands))
        (skip-chars-forward " \t" code-end)
        (setq beg (point))
        (cond
         ((>= (point) code-end)
          (forward-line 1)
          (when (<= (point) here) (goto-char limit)))
         ((looking-at nibl--name-regexp)
          (goto-char (match-end 0))
          (cond ((nibl--number-letter-p (match-string 0)) (setq group 1))
                ((nibl--word (match-string 0) nibl-functions)
                 (setq group 2))))
         ((looking-at "[0-9][0-9A-Fa-f]*")
          (goto-char (match-end 0))
          (cond ((memq (char-after) '(?h ?H))
                 (forward-char 1)
                 (setq group 1))
                ((string-match-p "\\`[0-9]+\\'" (match-string 0))
                 (setq group 1))))
         ((eq (char-after) ?$) (forward-char 1) (setq group 3))
         ((memq (char-after) '(?+ ?- ?* ?/ ?%)) (forward-char 1) (setq group 4))
         (t (forward-char 1)))
        (setq end (point))))
    (when group
      (set-match-data
       (append (list beg end) (make-list (* 2 (1- group)) nil) (list beg end)))
      t)))

(defconst nibl-font-lock-keywords
  '((nibl--match-statement
     (1 'nibl-label nil t)
     (2 'nibl-instruction nil t)
     (3 'nibl-directive nil t)
     (4 'nibl-subroutine nil t)
     (5 'nibl-refused nil t))
    (nibl--match-operand
     (1 'nibl-number nil t)
     (2 'nibl-function nil t)
     (3 'nibl-location nil t)
     (4 'nibl-operator nil t)))
  "What nibl mode highlights besides comments.")

(defvar nibl-mode-syntax-table
  (let ((table (make-syntax-table)))
    (modify-syntax-entry ?\; "<" table)
    (modify-syntax-entry ?\n ">" table)
    ;; Names hold these, so symbol motion takes m+ and dem- whole.
    (modify-syntax-entry ?_ "_" table)
    (modify-syntax-entry ?+ "_" table)
    (modify-syntax-entry ?- "_" table)
    ;; nibl has no strings and no escapes.
    (dolist (char '(?\" ?\' ?\\ ?$ ?% ?* ?/ ?, ?:))
      (modify-syntax-entry char "." table))
    table)
  "Syntax table of nibl mode.")

(defun nibl--compile-command ()
  "A command that assembles the visited file, for `compile-command'.
The listing goes to /dev/null: some of the rules that come with Emacs
would take its lines, such as \"00:8 f\", for error locations."
  (if buffer-file-name
      (let ((name (file-name-nondirectory buffer-file-name)))
        ;; nibl would read a name that begins with "-" as options.
        (when (string-prefix-p "-" name) (setq name (concat "./" name)))
        (concat "nibl " (shell-quote-argument name) " >/dev/null"))
    "nibl "))

(defun nibl-listing ()
  "Show nibl's listing of the buffer, saved or not, in another window.
Each line of the listing is a line of the source: its address and
nibbles, then its text from column 12.  nibl reads a file, so the
buffer's text goes to one of the same name in a directory of its own:
the messages name the source, and nothing beside it is touched."
  (interactive)
  (let* ((name (if buffer-file-name
                   (file-name-nondirectory buffer-file-name)
                 "untitled.asm"))
         (line (line-number-at-pos))
         (text (save-restriction (widen) (buffer-string)))
         (dir (make-temp-file "nibl" t))
         (listing (get-buffer-create (format "*nibl listing of %s*" name))))
    ;; nibl would read a name that begins with "-" as options.
    (when (string-prefix-p "-" name) (setq name (concat "./" name)))
    (unwind-protect
        (let ((coding-system-for-write 'utf-8-unix))
          (write-region text nil (expand-file-name name dir) nil 'quiet)
          (with-current-buffer listing
            (let ((inhibit-read-only t)
                  ;; Each buffer has its own: bound here, in the listing's.
                  (default-directory (file-name-as-directory dir)))
              (erase-buffer)
              (call-process "nibl" nil t nil name))
            (special-mode)))
      (delete-directory dir t))
    (with-selected-window (display-buffer listing)
      (goto-char (point-min))
      (forward-line (1- line))
      (recenter))))

;; Eglot's own `eglot-ensure' would report an error after every command
;; where nibl-lsp is not installed.
(declare-function eglot-ensure "eglot")

(defun nibl-eglot-ensure ()
  "Start Eglot for the buffer where nibl-lsp is installed, as `eglot-ensure'.
Meant for `nibl-mode-hook'; without nibl-lsp, or without Eglot, it does
nothing."
  (when (and (fboundp 'eglot-ensure) (executable-find "nibl-lsp"))
    (eglot-ensure)))

(defvar nibl-mode-map
  (let ((map (make-sparse-keymap)))
    (define-key map (kbd "C-c C-l") #'nibl-listing)
    map)
  "Keymap of nibl mode.")

;;;###autoload
(define-derived-mode nibl-mode prog-mode "nibl"
  "Major mode for Tetrabit assembly sources of nibl.
\\[compile] runs nibl on the file, and \\[next-error] goes to each line
that nibl reports.  \\[nibl-listing] shows nibl's listing of the buffer
beside it."
  :syntax-table nibl-mode-syntax-table
  (setq-local comment-start "; ")
  (setq-local comment-start-skip ";+[ \t]*")
  (setq-local comment-end "")
  (setq-local font-lock-defaults '(nibl-font-lock-keywords))
  (setq-local compile-command (nibl--compile-command)))

;;;###autoload
(defun nibl-source-p ()
  "Non-nil when the buffer holds a nibl source, by its first lines.
That is when one of its first five lines says asmsyntax=nibl, or when its
statements read like nibl: some nibl instructions, and at most one line
in five that nibl could not read.  Directives and lines that hold only a
label count for neither; nothing after end counts."
  (save-excursion
    (save-restriction
      (widen)
      (goto-char (point-min))
      (let ((case-fold-search nil)
            (head (save-excursion (forward-line 5) (point))))
        (if (re-search-forward
             "\\(?:^\\|[ \t]\\)asmsyntax=\\([A-Za-z0-9]+\\)\\(?:[ \t]\\|$\\)"
             head t)
            (equal (match-string 1) "nibl")
          (nibl--reads-like-nibl 200))))))

(defun nibl--reads-like-nibl (lines)
  "Non-nil when the first LINES lines from point read like nibl.
See `nibl-source-p'."
  (let ((own 0) (foreign 0) (done nil))
    (while (and (not done) (> lines 0) (not (eobp)))
      (let* ((statement (save-excursion (nibl--statement)))
             (label (nth 0 statement))
             (mnemonic (nth 1 statement))
             (end (nth 6 statement))
             (text (buffer-substring-no-properties (point) end))
             (rest (buffer-substring-no-properties
                    (cond (mnemonic (nth 5 statement))
                          (label (cdr label))
                          (t end))
                    end)))
        (cond
         ((string-match-p "\\`[ \t]*\\'" text))
         ((null mnemonic)
          ;; A label alone, perhaps with its colon, is nibl; anything else
          ;; is not.
          (unless (and label (string-match-p "\\`[ \t]*:?[ \t]*\\'" rest))
            (setq foreign (1+ foreign))))
         ((not (string-match-p
                "\\`[ \t]*\\(?:[A-Za-z0-9_+*/%$(-][A-Za-z0-9_+*/%$(), \t-]*\\)?\\'"
                rest))
          ;; No operand of nibl begins with a comma or holds other
          ;; characters.
          (setq foreign (1+ foreign)))
         ((eq (nth 2 statement) 'instruction) (setq own (1+ own)))
         ((string= (downcase (buffer-substring-no-properties
                              (car mnemonic) (cdr mnemonic)))
                   "end")
          (setq done t))))
      (forward-line 1)
      (setq lines (1- lines)))
    (and (> own 0) (<= (* 4 foreign) own))))

;;;###autoload
(add-to-list 'auto-mode-alist '("\\.nibl\\'" . nibl-mode))

;;;###autoload
(add-to-list 'magic-mode-alist
             (cons (lambda ()
                     (and buffer-file-name
                          (let ((case-fold-search t))
                            (string-match-p "\\.asm\\'" buffer-file-name))
                          (nibl-source-p)))
                   'nibl-mode))

;; Eglot runs nibl's language server for this mode once it loads; M-x
;; eglot starts it, and `nibl-eglot-ensure' in `nibl-mode-hook' does so
;; for every nibl source.  Eglot takes the first entry for a mode: at the
;; end, this one leaves the user's own to win.
(with-eval-after-load 'eglot
  (defvar eglot-server-programs)
  (add-to-list 'eglot-server-programs '(nibl-mode "nibl-lsp") t))

;;;###autoload
(with-eval-after-load 'compile
  (defvar compilation-error-regexp-alist-alist)
  (defvar compilation-error-regexp-alist)
  (add-to-list 'compilation-error-regexp-alist-alist
               '(nibl "^nibl: \\(.+?\\): Line \\([0-9]+\\): " 1 2))
  (add-to-list 'compilation-error-regexp-alist 'nibl))

(provide 'nibl-mode)

;;; nibl-mode.el ends here
