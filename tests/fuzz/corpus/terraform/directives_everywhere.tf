locals {
  a = "%{ for x in y }%{ if x }${x}%{ else }-%{ endif }%{ endfor }"
  b = <<EOF
%{ for a in b }
EOF
%{ endfor }
EOF
}
